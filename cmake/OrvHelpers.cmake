# Small helpers: a static library per source folder, a test executable per test folder.
# Sources are the .cpp files of the folder (CONFIGURE_DEPENDS picks up new files).

# orv_library(<name> DIRS <dir>... [DEPS <lib>...] [SYSLIBS <lib>...])
function(orv_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;SYSLIBS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_SYSLIBS})
endfunction()

# The names of the GoogleTest tests that a source file defines (suite and test, and the prefix
# of an instantiation), as one text for a regular expression to look at.
function(_orv_test_names file out)
  file(STRINGS ${file} lines REGEX "^[ ]*(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_TEST_SUITE_P)[ ]*\\(")
  string(JOIN "\n" text ${lines})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# orv_test(<name> DIRS <dir>... LIBS <lib>... [PROPS <ctest property list>] [NSRUN])
# Every test of the executable becomes its own CTest test, so ctest -j runs them apart.
# NSRUN runs each test under tests/support/nsrun.sh (namespaces of its own, host name, veth
# pair, overlays on /etc and /var/lib); where namespaces are refused the tests are skipped.
# In a ThreadSanitizer build (ORV_TSAN) only the thread-heavy tests run, those whose name holds
# "Concurrent" or "Stress": an executable is built from the files that define such a test and
# the helper files that define none, and an executable without such a test is left out of the
# build (it stays a target, so the folder's own settings for it still apply).
function(orv_test name)
  cmake_parse_arguments(A "NSRUN" "" "DIRS;LIBS;PROPS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(A_NSRUN)
    list(APPEND A_PROPS SKIP_RETURN_CODE 77)
  endif()
  if(ORV_TSAN)
    set(kept)
    set(threaded FALSE)
    foreach(f IN LISTS srcs)
      _orv_test_names(${f} names)
      if(names STREQUAL "")
        list(APPEND kept ${f})
      elseif(names MATCHES "(Concurrent|Stress)")
        list(APPEND kept ${f})
        set(threaded TRUE)
      endif()
    endforeach()
    # A test added to a file or taken from it chooses again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srcs})
    if(NOT threaded)
      add_executable(${name} EXCLUDE_FROM_ALL ${srcs})
      return()
    endif()
    set(srcs ${kept})
  endif()
  add_executable(${name} ${srcs})
  if(A_NSRUN)
    # The test discovery runs the emulator too; nsrun.sh lists tests without namespaces.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/nsrun.sh)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} orv_testsupport GTest::gtest GTest::gtest_main)
  if(TARGET orv_gtest_pch)
    # A header that does not fit the flags would be skipped in silence: make that an error.
    target_precompile_headers(${name} REUSE_FROM orv_gtest_pch)
    target_compile_options(${name} PRIVATE -Winvalid-pch)
  endif()
  target_compile_definitions(${name} PRIVATE
    ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=UTC" ${A_PROPS})
endfunction()

# orv_fuzzer(<name> SOURCE <file> LIBS <lib>...)
# The target "fuzzers" builds every fuzz target and only what they link.
function(orv_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE" "LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCE})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()
