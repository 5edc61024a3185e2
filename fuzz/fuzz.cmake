# Fuzz targets: fuzz/<name>_fuzz.cpp, one LLVMFuzzerTestOneInput over one reader.
# The normal build links each with a replay main and CTest replays its seed corpus
# (fuzz/corpus/<name>/); scripts/fuzz builds them with libFuzzer instead.
# Each target links only the library of the reader it fuzzes (bront_app
# when no row names it).
set(FUZZ_LIBS_kv_stream kv)
set(FUZZ_LIBS_profile platform)
set(FUZZ_LIBS_directive platform)
set(FUZZ_LIBS_dib bront_app)
set(FUZZ_LIBS_gk_io gk)
set(FUZZ_LIBS_gk_nurb gk)
set(FUZZ_LIBS_gk_kvio kv)
separate_arguments(fuzz_flags UNIX_COMMAND "${BRONT_TEST_CXX_FLAGS} ${BRONT_TEST_WARNING_FLAGS}")
file(GLOB FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src ${FUZZ_TARGETS})
  get_filename_component(base ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${base})
  if(BRONT_LIBFUZZER)
    add_executable(fuzz_${name} ${src})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  if(NOT DEFINED FUZZ_LIBS_${name})
    set(FUZZ_LIBS_${name} bront_app)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${FUZZ_LIBS_${name}})
  target_compile_options(fuzz_${name} PRIVATE ${fuzz_flags})
  if(BRONT_TESTS AND NOT BRONT_LIBFUZZER AND EXISTS ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    add_test(NAME fuzz_replay_${name}
             COMMAND fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300)
  endif()
endforeach()
