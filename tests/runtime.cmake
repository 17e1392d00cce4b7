# Tests of the host runtime (runtime/ and data/).
qbx_add_test(runtime_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/runtime_chain_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_journal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_images_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_blend_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_panels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_assets_test.cpp
  LIBS qbxhost vlchain vljournal vlimages vlfields vlblend vlpanels vlassets vldialogs vlqueue)
