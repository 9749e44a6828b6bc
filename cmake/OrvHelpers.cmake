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

# orv_test(<name> DIRS <dir>... LIBS <lib>... [PROPS <ctest property list>])
# Every test of the executable becomes its own CTest test, so ctest -j runs them apart.
function(orv_test name)
  cmake_parse_arguments(A "" "" "DIRS;LIBS;PROPS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} orv_testsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TZ=UTC" ${A_PROPS})
endfunction()

# orv_fuzzer(<name> SOURCE <file> LIBS <lib>...)
function(orv_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE" "LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCE})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
