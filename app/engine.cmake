# The engine variants and the file writers, for "qbx object" and "qbx scene".
target_link_libraries(qbx PRIVATE qbx_engine_A qbx_engine_B qbx_engine_C qbx_engine_D qbx_engine_E qbx_writer)
