# Test sources compile a few at a time in one translation unit (unity
# batches), where one file's helpers would meet the next file's.  Each test
# source therefore keeps its code, after its includes, in a namespace named
# after the file (its folder's name in front where two folders hold the same
# file name).  Run as
#   cmake -DROOT=<source tree> -P check_test_namespaces.cmake
# Fails naming every test source without it.
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "check_test_namespaces: ROOT not set")
endif()
file(GLOB_RECURSE sources ${ROOT}/tests/*_test.cpp)
if(NOT sources)
  message(FATAL_ERROR "check_test_namespaces: no test sources under ${ROOT}/tests")
endif()
set(missing)
foreach(f IN LISTS sources)
  get_filename_component(stem ${f} NAME_WE)
  file(STRINGS ${f} opened REGEX "^namespace ([a-z]+_)?${stem} {$")
  file(STRINGS ${f} closed REGEX "^}  // namespace ([a-z]+_)?${stem}$")
  if(NOT opened OR NOT closed)
    file(RELATIVE_PATH rel ${ROOT} ${f})
    list(APPEND missing "  ${rel}: wrap the code after the includes in namespace ${stem} { ... }  // namespace ${stem}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n" text)
  message(FATAL_ERROR "test sources without their own namespace:\n${text}")
endif()
