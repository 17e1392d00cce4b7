# qbx panel: the settings panels in a browser, served with cpp-httplib, with
# the page's files (web/) built into the program.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
file(GLOB QBX_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js
     ${CMAKE_SOURCE_DIR}/web/*.css)
set(QBX_WEB_CPP ${CMAKE_CURRENT_BINARY_DIR}/web_files.cpp)
string(REPLACE ";" "|" QBX_WEB_LIST "${QBX_WEB_FILES}")
add_custom_command(OUTPUT ${QBX_WEB_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${QBX_WEB_CPP} "-DFILES=${QBX_WEB_LIST}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
  DEPENDS ${QBX_WEB_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
  COMMENT "Embedding the panel page" VERBATIM)
find_package(Threads REQUIRED)
target_sources(qbx PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cmd_panel.cpp ${QBX_WEB_CPP})
target_include_directories(qbx PRIVATE ${HTTPLIB_INCLUDE_DIR})
target_link_libraries(qbx PRIVATE ${HTTPLIB_LIBRARY} vlpanels Threads::Threads)
# The preview's sample title travels with the program's data.
add_dependencies(qbx qbx_sample_image)
