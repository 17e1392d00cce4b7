# Tests of the title library, the title files, the title layer cache and
# `qbx title`.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QBX_TEXT_TEST_DEPS REQUIRED IMPORTED_TARGET freetype2)
find_package(CLI11 REQUIRED)
find_package(PNG REQUIRED)
set(QBX_TEST_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
# fontconfig keeps what it read of its configuration for the life of the
# process; the leak checker of sanitized builds is told so.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/text_lsan.supp "leak:libfontconfig.so\n")
set(QBX_TEXT_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_BINARY_DIR}/text_lsan.supp")

add_executable(text_render_test ${CMAKE_CURRENT_LIST_DIR}/text_render_test.cpp)
target_link_libraries(text_render_test PRIVATE GTest::gtest_main vltext qbxhost PkgConfig::QBX_TEXT_TEST_DEPS)
target_compile_definitions(text_render_test PRIVATE DEJAVU_SANS="${QBX_TEST_FONT}")
gtest_discover_tests(text_render_test DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${QBX_TEXT_TEST_ENV}")

add_executable(text_title_file_test ${CMAKE_CURRENT_LIST_DIR}/text_title_file_test.cpp)
target_link_libraries(text_title_file_test PRIVATE GTest::gtest_main vltext qbxhost)
target_compile_definitions(text_title_file_test PRIVATE
  QBX_TITLE_EXAMPLES="${CMAKE_CURRENT_LIST_DIR}/../examples/titles" DEJAVU_SANS="${QBX_TEST_FONT}")
gtest_discover_tests(text_title_file_test DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${QBX_TEXT_TEST_ENV}")

# `qbx title` through its command, without the rest of the program.
add_executable(text_app_test ${CMAKE_CURRENT_LIST_DIR}/text_app_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../app/cmd_title.cpp ${CMAKE_CURRENT_LIST_DIR}/../app/png.cpp)
target_include_directories(text_app_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app)
target_link_libraries(text_app_test PRIVATE GTest::gtest_main vltext qbxhost vlblend CLI11::CLI11 PNG::PNG)
target_compile_definitions(text_app_test PRIVATE QBX_TITLE_EXAMPLES="${CMAKE_CURRENT_LIST_DIR}/../examples/titles")
gtest_discover_tests(text_app_test DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${QBX_TEXT_TEST_ENV}")

add_executable(text_cache_test ${CMAKE_CURRENT_LIST_DIR}/text_cache_test.cpp)
target_link_libraries(text_cache_test PRIVATE GTest::gtest_main qbx_effects vltext qbxhost vlchain vljournal vlblend vlfields)
gtest_discover_tests(text_cache_test DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${QBX_TEXT_TEST_ENV}")
