# The raster line table's 2025 routines are generated while building by
# raster/line_gen.cpp (a program of ours) and compiled into bront_app.  The
# generated files live in the build tree only.
add_executable(line_gen ${CMAKE_SOURCE_DIR}/raster/line_gen.cpp)

set(LINE_GEN_DIR ${CMAKE_BINARY_DIR}/generated/raster)
file(MAKE_DIRECTORY ${LINE_GEN_DIR})
set(LINE_GEN_SOURCES)
foreach(k RANGE 8)
  list(APPEND LINE_GEN_SOURCES ${LINE_GEN_DIR}/line_routines_${k}.cpp)
endforeach()
list(APPEND LINE_GEN_SOURCES ${LINE_GEN_DIR}/line_routine_table.cpp)
add_custom_command(
  OUTPUT ${LINE_GEN_SOURCES} ${LINE_GEN_DIR}/line_offsets.inc
  COMMAND line_gen ${LINE_GEN_DIR}
  DEPENDS line_gen
  COMMENT "Generating the raster line routines")
add_custom_target(raster_generated DEPENDS ${LINE_GEN_SOURCES} ${LINE_GEN_DIR}/line_offsets.inc)
target_sources(bront_app PRIVATE ${LINE_GEN_SOURCES})

# The tests read the generator's offset sequences (line_offsets.inc); app_tests
# is defined after this file is included, so wire it up at the end.
function(bront_raster_wire_tests)
  if(TARGET app_tests)
    target_include_directories(app_tests PRIVATE ${LINE_GEN_DIR})
    add_dependencies(app_tests raster_generated)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bront_raster_wire_tests)
