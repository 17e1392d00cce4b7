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
