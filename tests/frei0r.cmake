# The frei0r filters (adapters/frei0r): in this process, and in FFmpeg and
# melt as their users run them.
qbx_add_test(frei0r_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/frei0r_test.cpp LIBS Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(frei0r_test PRIVATE ${QBX_FREI0R_INCLUDE} ${CMAKE_SOURCE_DIR}/adapters/frei0r)
add_dependencies(frei0r_test frei0r_filters qbx_datapack)
qbx_add_test(frei0r_hosts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/frei0r_hosts_test.cpp LIBS ${CMAKE_DL_LIBS})
target_include_directories(frei0r_hosts_test PRIVATE ${QBX_FREI0R_INCLUDE} ${CMAKE_SOURCE_DIR}/adapters/frei0r)
add_dependencies(frei0r_hosts_test frei0r_filters qbx qbx_datapack)
# docs/frei0r.md shows the parameters the filters have.
add_test(NAME frei0r_doc_current COMMAND ${CMAKE_SOURCE_DIR}/scripts/frei0r-doc --check ${CMAKE_BINARY_DIR}/bin)
