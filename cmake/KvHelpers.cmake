# Build helpers shared by every folder.
#
# Conventions the helpers rely on:
#  - unit tests sit beside the code in files ending in Test.cpp; test-only support code ends in TestSupport.cpp;
#  - files ending in _ssse3.cpp, _sse41.cpp, _avx2.cpp or _avx512.cpp are compiled for that instruction set only
#    (the code chooses among them at run time). FMA is allowed but never contracted implicitly, so
#    the scalar tails of those files give the same bytes as the generic code.

set(KV_TEST_REGEX "(Test|TestSupport)\\.cpp$")

# Sources of the given folders (not recursive), split into product and test sources.
function(kv_collect_sources out_src out_tests)
  set(src)
  set(tst)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    foreach(f IN LISTS files)
      if(f MATCHES "${KV_TEST_REGEX}")
        list(APPEND tst ${f})
      else()
        list(APPEND src ${f})
      endif()
    endforeach()
  endforeach()
  kv_apply_isa_flags(${src} ${tst})
  set(${out_src} ${src} PARENT_SCOPE)
  set(${out_tests} ${tst} PARENT_SCOPE)
endfunction()

function(kv_apply_isa_flags)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${f} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS
        "-mavx512f;-mavx512bw;-mavx512vl;-mavx512vbmi;-mavx2;-mfma;-mbmi2;-ffp-contract=off")
    elseif(f MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${f} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
        COMPILE_OPTIONS "-mavx2;-mfma;-mbmi2;-ffp-contract=off")
    elseif(f MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${f} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS "-msse4.1")
    elseif(f MATCHES "_ssse3\\.cpp$")
      set_source_files_properties(${f} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS "-mssse3")
    endif()
  endforeach()
endfunction()

# Test code is compiled with light optimisation and line tables only in the release preset: the code
# under test keeps its own options, and a test body's many small functions take most of a build's
# compile time at full optimisation and debug information for little gain. Backtraces still name
# file and line; the sanitizer presets keep full debug information for stepping through a test.
set(KV_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og> $<$<CONFIG:RelWithDebInfo>:-g1>)

# The standard headers most product sources include, precompiled once per product library.
set(KV_PRODUCT_PCH <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstring> <functional> <map>
  <memory> <mutex> <string> <thread> <vector>)

# kv_add_product_pch(<target>...): gives each library the precompiled standard headers. A source with
# code-generation options of its own (an instruction set, a sanitizer check left out) cannot use a
# header precompiled without them, and marks itself with SKIP_PRECOMPILE_HEADERS.
function(kv_add_product_pch)
  if(KV_FUZZ)
    return()
  endif()
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      target_precompile_headers(${t} PRIVATE ${KV_PRODUCT_PCH})
    endif()
  endforeach()
endfunction()

# One precompiled header, GoogleTest and the standard headers most tests include, that every test
# program reuses. The fuzz preset builds with clang, which takes a reused header only with identical
# macro definitions, so it goes without.
function(kv_add_test_pch)
  if(KV_FUZZ)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/kv_test_pch.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Carries the test programs' precompiled header.\n")
  add_executable(kv_test_pch ${src})
  target_link_libraries(kv_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(kv_test_pch PRIVATE ${KV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(kv_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <random> <set> <sstream>
    <string> <thread> <vector>)
  set_target_properties(kv_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# kv_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [SIMD_LEVELS level ...]
#              [SYSTEM_LEAKS] [SERIAL])
# A GoogleTest program registered test by test with CTest (label "unit" unless told otherwise).
# With SIMD_LEVELS, every test is registered once per level (name suffix ".<level>") and runs with
# KVAPI_SIMD_LEVEL set to it, so code that picks its vector variant at run time is tested at each.
# SYSTEM_LEAKS: the program (or a process it starts) brings up the system's display, audio and
# GL stack, whose libraries keep memory until exit; under AddressSanitizer their leak report is
# switched off for it (memory errors are still caught), as nothing of ours can free what they hold.
# SERIAL: the tests wait for a display server and another process within the times their behaviour
# is specified with, so they run alone rather than beside the suite's heaviest tests.
function(kv_add_gtest name)
  cmake_parse_arguments(A "SYSTEM_LEAKS;SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;SIMD_LEVELS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
  # TestScale.h, which every test may include.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(TARGET kv_test_pch)
    target_precompile_headers(${name} REUSE_FROM kv_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env)
  if(A_SYSTEM_LEAKS AND KV_SANITIZE STREQUAL "address")
    set(env ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  if(A_SERIAL)
    list(APPEND env RUN_SERIAL TRUE)
    # scripts/test runs these after the rest, so that none waits for the parallel tests to drain.
    list(APPEND A_LABELS serial)
  endif()
  # The discovery passes a property's list on as separate words, so a second label would be read as
  # a property: the labels are set on the discovered tests by a file included after them.
  set(labels "${A_LABELS}")
  list(GET A_LABELS 0 A_LABELS)
  if(NOT A_SIMD_LEVELS)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} ${env})
    list(LENGTH labels count)
    if(count GREATER 1)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
      file(WRITE ${file} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    endif()
    return()
  endif()
  foreach(level IN LISTS A_SIMD_LEVELS)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_SUFFIX ".${level}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
      PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT "KVAPI_SIMD_LEVEL=${level}")
  endforeach()
endfunction()

# kv_add_fuzzer(<name> SOURCE file LIBS ... [RUNS n])
# With KV_FUZZ a libFuzzer program; otherwise the same entry point driven by a small replay/random
# driver, run as a unit test so that the parser's robustness is checked on every build.
function(kv_add_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE;RUNS" "LIBS" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  if(KV_FUZZ)
    add_executable(${name} ${A_SOURCE})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # Custom mutators may call into libFuzzer's own, which only this build has.
    target_compile_definitions(${name} PRIVATE KV_LIBFUZZER=1)
  else()
    # The replay driver is compiled once for every target; the targets are test code.
    if(NOT TARGET kv_fuzz_replay_main)
      add_library(kv_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
      target_compile_options(kv_fuzz_replay_main PRIVATE ${KV_TEST_COMPILE_OPTIONS})
    endif()
    add_executable(${name} ${A_SOURCE} $<TARGET_OBJECTS:kv_fuzz_replay_main>)
    target_compile_options(${name} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
    # Under a sanitizer the replay runs each input of the corpus once: the generated inputs run in the
    # release preset, and the sanitizers' own slowdown would make them the suite's longest tests.
    if(KV_SANITIZE)
      set(A_RUNS 0)
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name} -runs=${A_RUNS} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "unit" TIMEOUT 300)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # One target builds every fuzz target and only what they link, not the test programs.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
endfunction()

# kv_add_bench(<name> SOURCES ... LIBS ...)
function(kv_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  # Benchmarks share the tests' builders of frames and pictures, which read TestScale.h.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
