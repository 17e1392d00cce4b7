# add_qbx_plugin(qbx9 GROUP box VARIANT A)
#
# Builds src/QBX9.cpp into the plug-in qbx9.so (the three exports only) and
# into qbx9_probe.so, the same plug-in with an allocator the tests can make
# fail.  The table part of the source also goes into the catalogue that the
# qbx program reads names and meanings from.
set_property(GLOBAL PROPERTY QBX_PLUGIN_SOURCES "")
set_property(GLOBAL PROPERTY QBX_PLUGINS "")

set(QBX_SERVICE_LIBS vlfields vlimages vltext vlblend vljournal vlchain)
set(QBX_PANEL_LIBS vlpanels vlassets vldialogs vlqueue)

function(add_qbx_plugin name)
  cmake_parse_arguments(PLUGIN "" "GROUP;VARIANT" "" ${ARGN})
  string(TOUPPER ${name} upper)
  set(source ${CMAKE_SOURCE_DIR}/src/${upper}.cpp)

  add_library(${name}_code OBJECT ${source})
  target_link_libraries(${name}_code PUBLIC qbx_shell qbx_effects)
  if(TARGET qbx_engine_${PLUGIN_VARIANT})
    target_link_libraries(${name}_code PUBLIC qbx_engine_${PLUGIN_VARIANT})
  endif()
  set_target_properties(${name}_code PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(objects $<TARGET_OBJECTS:${name}_code> $<TARGET_OBJECTS:qbx_shell>)
  set(libs qbx_effects ${QBX_SERVICE_LIBS})
  if(TARGET qbx_engine_${PLUGIN_VARIANT})
    list(APPEND libs qbx_engine_${PLUGIN_VARIANT})
  endif()
  if(NOT PLUGIN_GROUP STREQUAL "plain")
    list(APPEND objects $<TARGET_OBJECTS:qbx_shell_panels>)
    list(APPEND libs ${QBX_PANEL_LIBS})
  endif()

  foreach(kind plain probe)
    if(kind STREQUAL "plain")
      set(target ${name})
      set(allocator qbx_allocate)
    else()
      set(target ${name}_probe)
      set(allocator qbx_allocate_probe)
    endif()
    set(extra)
    if(kind STREQUAL "probe" AND NOT PLUGIN_GROUP STREQUAL "plain")
      set(extra $<TARGET_OBJECTS:qbx_panel_probe>)
    endif()
    add_library(${target} SHARED ${objects} $<TARGET_OBJECTS:${allocator}> ${extra})
    target_link_libraries(${target} PRIVATE ${libs})
    set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # Every plug-in needs the whole service set (and the panel set where it
    # has panels), used yet or not; nothing of the static libraries it is
    # made of is exported.
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--no-as-needed -Wl,--exclude-libs,ALL)
  endforeach()

  set_property(GLOBAL APPEND PROPERTY QBX_PLUGIN_SOURCES ${source})
  set_property(GLOBAL APPEND PROPERTY QBX_PLUGINS ${name})
endfunction()
