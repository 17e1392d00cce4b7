# vltext: the host's title library.  The plug-ins see only host/vltext.h;
# the program and the tests also build titles from a model (titles.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QBX_TEXT_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz fontconfig)
find_package(nlohmann_json 3 REQUIRED)

add_library(vltext SHARED vltext.cpp vltext_layout.cpp titles.cpp)
target_include_directories(vltext PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vltext
  PUBLIC qbx_host_contracts
  PRIVATE qbxhost
  PRIVATE PkgConfig::QBX_TEXT_DEPS nlohmann_json::nlohmann_json)

# The stand-in title of the panel preview (image 610 of the resource group),
# drawn with the title library at build time.
add_executable(qbx_sample_title sample_title.cpp)
target_link_libraries(qbx_sample_title PRIVATE vltext qbxhost)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/data/qbx_ops_610.pam
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/data
  # A build tool: the font library's allocations it keeps until exit are no
  # fault of the picture (the sanitizer build would otherwise fail here).
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qbx_sample_title>
          ${CMAKE_BINARY_DIR}/bin/data/qbx_ops_610.pam
  DEPENDS qbx_sample_title
  COMMENT "Drawing the preview's sample title")
add_custom_target(qbx_sample_image ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/data/qbx_ops_610.pam)
