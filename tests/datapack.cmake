# Tests of the data pack: the files load in their variants, obey the limits,
# come out the same on every run, and every scene starts where the hold
# phase shows the page flat.
include(GoogleTest)
add_executable(datapack_test ${CMAKE_CURRENT_LIST_DIR}/datapack_test.cpp)
target_include_directories(datapack_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(datapack_test PRIVATE qbx_datapack_preview
  qbx_engine_A qbx_engine_B qbx_engine_C qbx_engine_D qbx_engine_E GTest::gtest_main)
gtest_discover_tests(datapack_test DISCOVERY_MODE PRE_TEST)
