# Tests of qbx render and qbx bench (app/video): fields and colour, and the
# commands end to end with a stand-in plug-in.

# The stand-in: a tiny plug-in with the three exports whose render marks the
# field in a way the tests can read back.
add_library(fake_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_plugin.cpp)
target_link_libraries(fake_plugin PRIVATE qbx_host_contracts vlfields vljournal)
set_target_properties(fake_plugin PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)

qbx_add_test(render_fields_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_fields_test.cpp
  LIBS qbx_video)

qbx_add_test(render_command_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_command_test.cpp
  LIBS PkgConfig::QBX_FFMPEG nlohmann_json::nlohmann_json)
add_dependencies(render_command_test qbx fake_plugin)

# The words beside the journal entries, from real failures of real plug-ins.
qbx_add_test(journal_words_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_words_test.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin_harness.cpp
          ${CMAKE_CURRENT_LIST_DIR}/png_io.cpp
  LIBS qbx_video qbx_effects PNG::PNG ${CMAKE_DL_LIBS})
target_compile_definitions(journal_words_test PRIVATE QBX_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden/effects")
add_dependencies(journal_words_test ${qbx_plugins} ${qbx_probes} qbx_datapack)
