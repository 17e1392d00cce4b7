# The video side of the program: decoding, field conversion, encoding and the
# render pipeline (qbx render, qbx bench), on FFmpeg's libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QBX_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavformat libavutil libswscale libswresample)
find_package(Threads REQUIRED)

add_library(qbx_video STATIC
  video/frame.cpp
  video/convert.cpp
  video/source.cpp
  video/output.cpp
  video/audio.cpp
  video/effect.cpp
  video/render_job.cpp
  video/journal_words.cpp
  video/title_layout.cpp
  video/private_library.cpp)
target_include_directories(qbx_video PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qbx_video
  PUBLIC qbxhost vltext qbx_catalogue qbx_engine_isa PkgConfig::QBX_FFMPEG Threads::Threads
  PRIVATE qbx_datapack_lib qbx_effects ${CMAKE_DL_LIBS})

target_link_libraries(qbx PRIVATE qbx_video)
