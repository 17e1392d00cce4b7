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
