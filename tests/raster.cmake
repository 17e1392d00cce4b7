# Tests of the renderer (projection, scene render, rasterizer, edge pass,
# blur) in every engine variant, with golden pictures in tests/golden.
include(GoogleTest)
find_package(PNG REQUIRED)
set(QBX_RASTER_TESTS projection shading triangle spans golden)
foreach(name IN LISTS QBX_RASTER_TESTS)
  if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/raster_${name}_test.cpp)
    continue()
  endif()
  add_executable(raster_${name}_test ${CMAKE_CURRENT_LIST_DIR}/raster_${name}_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raster_host_stub.cpp ${CMAKE_CURRENT_LIST_DIR}/png_io.cpp)
  target_include_directories(raster_${name}_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(raster_${name}_test PRIVATE
    qbx_engine_A qbx_engine_B qbx_engine_C qbx_engine_D qbx_engine_E PNG::PNG GTest::gtest_main)
  target_compile_definitions(raster_${name}_test PRIVATE QBX_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
  gtest_discover_tests(raster_${name}_test DISCOVERY_MODE PRE_TEST)
endforeach()

# The golden pictures once more per instruction set of the span filler,
# each forced through QBX_ISA (skipped where the processor lacks it).
if(TARGET raster_golden_test)
  foreach(isa sse2 avx2 avx512)
    gtest_discover_tests(raster_golden_test DISCOVERY_MODE PRE_TEST TEST_PREFIX "${isa}."
      PROPERTIES ENVIRONMENT "QBX_ISA=${isa}")
  endforeach()
endif()

# The frame drivers' colour conversions, over every input.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/raster_colour_test.cpp)
  qbx_add_test(raster_colour_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_colour_test.cpp LIBS qbx_effects)
endif()
