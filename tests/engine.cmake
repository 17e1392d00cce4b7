# Tests of the engine variants and the file writers.
include(GoogleTest)
set(QBX_ENGINE_TESTS object scene envelope pose fuzz_regressions)
foreach(name IN LISTS QBX_ENGINE_TESTS)
  if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/engine_${name}_test.cpp)
    continue()
  endif()
  add_executable(engine_${name}_test ${CMAKE_CURRENT_LIST_DIR}/engine_${name}_test.cpp)
  target_include_directories(engine_${name}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(engine_${name}_test PRIVATE
    qbx_engine_A qbx_engine_B qbx_engine_C qbx_engine_D qbx_engine_E qbx_writer GTest::gtest_main)
  target_compile_definitions(engine_${name}_test PRIVATE
    QBX_FUZZ_REGRESSIONS="${CMAKE_CURRENT_LIST_DIR}/data/fuzz-regressions")
  gtest_discover_tests(engine_${name}_test DISCOVERY_MODE PRE_TEST)
endforeach()

# The inspection commands, run as a user runs them.
if(TARGET qbx)
  set(QBX_ENGINE_CLI qbx)
elseif(TARGET qbx_cli_scratch)
  set(QBX_ENGINE_CLI qbx_cli_scratch)
endif()
if(QBX_ENGINE_CLI)
  find_package(nlohmann_json REQUIRED)
  add_executable(engine_cli_test ${CMAKE_CURRENT_LIST_DIR}/engine_cli_test.cpp)
  target_include_directories(engine_cli_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(engine_cli_test PRIVATE qbx_engine_C qbx_writer nlohmann_json::nlohmann_json GTest::gtest_main)
  target_compile_definitions(engine_cli_test PRIVATE QBX_CLI_NAME="${QBX_ENGINE_CLI}")
  add_dependencies(engine_cli_test ${QBX_ENGINE_CLI})
  gtest_discover_tests(engine_cli_test DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QBX_BIN=$<TARGET_FILE_DIR:${QBX_ENGINE_CLI}>")
endif()
