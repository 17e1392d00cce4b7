# The engine variants and the file writers, for "qbx object" and "qbx scene".
target_link_libraries(qbx PRIVATE qbx_engine_A qbx_engine_B qbx_engine_C qbx_engine_D qbx_engine_E qbx_writer)
# The data pack: "qbx scenes" draws its transition scenes, and the program
# is built together with the tree below the build's default VLHOME.
target_sources(qbx PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cmd_scenes.cpp)
# The renderer asks the host (vlfields) whether the user aborted.
target_link_libraries(qbx PRIVATE qbx_datapack_preview qbx_engine_C vlfields)
add_dependencies(qbx qbx_datapack)
