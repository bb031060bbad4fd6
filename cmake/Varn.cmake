# Helpers shared by every folder's CMakeLists.txt.

set(VARN_WARNINGS -Wall -Wextra -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VARN_WARNINGS -Wshadow=local)
endif()
if(VARN_WERROR)
  list(APPEND VARN_WARNINGS -Werror)
endif()

if(VARN_SANITIZE)
  string(REPLACE ";" "," _varn_san "${VARN_SANITIZE}")
  add_compile_options(-fsanitize=${_varn_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_varn_san})
  # The sanitizer builds also stop at a UI-thread call made on another thread
  # (device/user/window_system.h), as a debug build does.
  add_compile_definitions(VARN_CHECK_UI_THREAD)
endif()

# Debian's hardening, as its packages are built (dpkg-buildflags, with
# bind-now and fortify): a stack guard in functions with local arrays, the
# C library's checked string and memory calls, and relocations resolved at
# start and then made read-only. The sanitizer and fuzzer builds go without
# it: their run-time libraries take the place of the checked calls. Fortify
# needs the optimiser, so a Debug build has the stack guard and the linker
# flags only. The web build goes without it too: WebAssembly has no ELF
# relocations, and its C library no stack guard.
option(VARN_HARDEN "Build with Debian's hardening flags" ON)
if(VARN_HARDEN AND NOT VARN_SANITIZE AND NOT VARN_FUZZ AND NOT EMSCRIPTEN)
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# With the fuzzers on, every library is instrumented for coverage, so that a
# fuzzer sees into the code it drives and not only its own source.
if(VARN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# varn_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder; headers are included as "folder/name.h" from
# the top of the tree.
function(varn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# varn_test(<target> SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable whose cases CTest lists one by one. Tests run with
# the folder's testdata/ as VARN_TESTDATA, and with a user's data folder of
# their own in the build tree, so that no test writes into the real one.
function(varn_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  # Every test may use the shared test support (device/testing).
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} varn_device_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VARN_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/testdata"
                                             VARN_APP_DIR="${VARN_APP_DIR}")
  set(properties ENVIRONMENT "XDG_DATA_HOME=${VARN_TEST_DATA_HOME}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

set(VARN_TEST_DATA_HOME ${CMAKE_BINARY_DIR}/test-data-home)

# varn_fuzzer(<target> SOURCES <files...> [DEPS ...] [CORPUS <dir>])
# A libFuzzer target (clang, VARN_FUZZ=ON). The test suite runs it for
# VARN_FUZZ_SECONDS from the seed corpus.
function(varn_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCE;SOURCES;DEPS" ${ARGN})
  if(NOT VARN_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCE} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${VARN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
                   -print_final_stats=1 ${work} ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# varn_program(<target> SOURCES ... [DEPS ...])
# A program that ships: it is laid out in the program folder.
function(varn_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARN_APP_DIR})
endfunction()

# The environment of the tests that run programs in a real X server: the
# leak check stays on, with the desktop libraries' own leaks suppressed by
# name (each with its reason in the file).
set(VARN_DESKTOP_LSAN "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-desktop.supp:print_suppressions=0")
