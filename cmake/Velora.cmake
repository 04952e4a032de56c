# Shared build settings and helpers for every Velora library, test and benchmark.
#
# The libraries form layers, and includes and links run downward only:
#   Foundation        Qt-free operating-system services
#   Image/*           the image library (core, operations, strokes, filters)
#   Formats           Qt-free file formats: picture files, the decoders without Qt
#   Platform          the Qt adapter: platform images, decoders, writers, resources
#   Looks, Document   Qt-free look and document models
#   Effects, App      the Qt shells: effect panels and the application
# cmake/VeloraLayers.cmake holds the table of which layer builds on which.
# velora_check_layers() fails the configuration when a source includes a
# header of a layer its own does not build on, and when a library other than
# the shells and the Qt adapter reaches Qt through its links.

include(${CMAKE_CURRENT_LIST_DIR}/VeloraLayers.cmake)

add_compile_options(-Wall -Wextra)
# SxRgbaBytes has member initialisers but is trivially copyable: block copies are fine.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-class-memaccess>)

option(VELORA_WERROR "Treat compiler warnings as errors" OFF)
if(VELORA_WERROR)
  add_compile_options(-Werror)
endif()

# The scalar build: every vector path is replaced by its scalar twin, so that
# the byte-exact tests check both.
option(VELORA_NO_SIMD "Build without the SSE2 paths" OFF)
if(VELORA_NO_SIMD)
  add_compile_definitions(VELORA_NO_SIMD=1)
endif()

# The image code defines its results by single-precision operations followed by
# truncation: fused multiply-adds or reassociation change output bytes. The
# flags are an interface property of velora_exact, which the image core links
# publicly, so that every target that can see an inline kernel compiles it
# with them.
set(VELORA_EXACT_FLAGS -ffp-contract=off -fno-fast-math)
add_library(velora_exact INTERFACE)
target_compile_options(velora_exact INTERFACE ${VELORA_EXACT_FLAGS})

# VELORA_SANITIZE=thread builds with ThreadSanitizer instead (scripts/test
# builds the threaded code's tests that way).
if(VELORA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VELORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set_property(GLOBAL PROPERTY VELORA_QT_FREE_TARGETS "")

# velora_library(<target> [QT] DEPS <public targets...> PRIVATE_DEPS <targets...>)
# Builds every .cpp file of the calling folder into one static library whose
# include root is the repository root (headers are included as "Image/Core/...").
# Without QT the library is registered as Qt-free and checked by
# velora_check_layers().
function(velora_library target)
  cmake_parse_arguments(ARG "QT" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  velora_read_layers()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT folder IN_LIST VELORA_LAYER_NAMES)
    message(FATAL_ERROR "${folder} is not a layer of cmake/VeloraLayers.cmake")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no sources for ${target}")
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC velora_exact ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  if(NOT ARG_QT)
    set_property(GLOBAL APPEND PROPERTY VELORA_QT_FREE_TARGETS ${target})
  endif()
endfunction()

# Collects the link closure of a target (direct and interface links, through
# other targets) into the variable named by `out`.
function(_velora_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(type ${item} TYPE)
      set(links "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${item} LINK_LIBRARIES)
        if(direct)
          list(APPEND links ${direct})
        endif()
      endif()
      get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
      if(iface)
        list(APPEND links ${iface})
      endif()
      foreach(link ${links})
        # $<LINK_ONLY:x> wraps private links of static libraries.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT link MATCHES "^\\$<")
          list(APPEND queue ${link})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configuration when an include climbs the layers, when a source
# file starts a thread outside the background jobs and the row driver, or
# when a Qt-free library links Qt, directly or through another library.
function(velora_check_layers)
  velora_check_include_direction(${PROJECT_SOURCE_DIR})
  velora_check_thread_starts(${PROJECT_SOURCE_DIR})
  get_property(targets GLOBAL PROPERTY VELORA_QT_FREE_TARGETS)
  foreach(target ${targets})
    _velora_link_closure(${target} closure)
    foreach(item ${closure})
      if(item MATCHES "^Qt[0-9]*::" OR item MATCHES "(^|/)libQt[0-9]")
        message(FATAL_ERROR "${target} must not link Qt, but its links reach ${item}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails the configuration when a source outside Image/Core/SxSimd.h includes
# vector intrinsics, tests __SSE2__ or declares vector types, or uses SSE2
# intrinsics without including that header: every vector path must switch on
# SX_HAVE_SSE2, so that the scalar build (VELORA_NO_SIMD) leaves none behind.
function(velora_check_vector_paths)
  set(files "")
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  foreach(f ${files})
    if(f STREQUAL "${PROJECT_SOURCE_DIR}/Image/Core/SxSimd.h")
      continue()
    endif()
    file(READ ${f} text)
    if(text MATCHES "[a-z]mmintrin\\.h|__SSE[0-9_]*__|__AVX|vector_size|__builtin_convertvector")
      message(FATAL_ERROR "${f}: vector code outside Image/Core/SxSimd.h (switch on SX_HAVE_SSE2 instead)")
    endif()
    if(text MATCHES "_mm(256)?_[a-z]|__m128|__m256" AND NOT text MATCHES "#include \"Image/Core/SxSimd.h\"")
      message(FATAL_ERROR "${f}: vector intrinsics without #include \"Image/Core/SxSimd.h\"")
    endif()
  endforeach()
endfunction()

# velora_share_precompiled(<target> <name> <headers...>)
# The first target of a name precompiles the headers; every later one uses
# that precompiled header (their compile flags are the same), instead of
# compiling it again.
function(velora_share_precompiled target name)
  get_property(first GLOBAL PROPERTY ${name})
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${name} ${target})
  endif()
  # A precompiled header that does not fit the compile is an error, not
  # quietly a slower build.
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

# The headers every test program precompiles: GoogleTest's and the standard
# library's most used ones take three seconds of every test source's compile
# when each parses them itself.
set(VELORA_TEST_PRECOMPILED
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <functional>
  <limits> <map> <memory> <mutex> <optional> <random> <set> <string> <thread> <utility> <vector>)

# velora_tests(<folder> [QT] DEPS <targets...> [PRECOMPILED <headers...>])
# All tests/<folder>/*.cpp files form one test program, test_<folder>; test
# discovery runs every test case in a process of its own, so state that lives
# for a whole process (first-use tables, the random source) starts fresh for
# each case.
function(velora_tests folder)
  cmake_parse_arguments(ARG "QT" "" "DEPS;PRECOMPILED" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "tests/${folder} holds no tests")
  endif()
  string(REPLACE "/" "_" name ${folder})
  set(target test_${name})
  # Every test program honours VELORA_TEST_THREADS (tests/support/environment).
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/environment/ThreadsFromEnvironment.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} velora_test_support GTest::gtest GTest::gmock)
  if(VELORA_SANITIZE AND NOT VELORA_SANITIZE STREQUAL "thread")
    # The libraries under test carry both sanitizers; the test sources
    # themselves are not instrumented, which takes 40% off their compile time
    # (their large tables of cases are what the checks slow down most). Every
    # access the libraries make is still checked, also to memory a test
    # allocated (the program's allocator is the sanitizer's), and leaks are
    # still found.
    # VELORA_ADDRESS_SANITIZER tells them that the program runs under it.
    target_compile_options(${target} PRIVATE -fno-sanitize=address,undefined)
    target_compile_definitions(${target} PRIVATE VELORA_ADDRESS_SANITIZER=1)
  endif()
  # The test sources themselves compile at -Og (but in a debug build): the
  # libraries they test keep the build's -O2, and the programs' own code,
  # mostly tables of cases and assertions, compiles in about half the time.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  # A test program parses the common headers (and its own, PRECOMPILED) once;
  # the programs without headers of their own share one precompiled header.
  if(ARG_PRECOMPILED)
    target_precompile_headers(${target} PRIVATE ${VELORA_TEST_PRECOMPILED} ${ARG_PRECOMPILED})
  else()
    velora_share_precompiled(${target} VELORA_TEST_PCH ${VELORA_TEST_PRECOMPILED})
  endif()
  # tests/run-test sets the environment (offscreen Qt, resource folder,
  # leak suppressions) for discovery and for every run.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/run-test)
  if(NOT ARG_QT)
    # The tests of a Qt-free library run without Qt too.
    set_property(GLOBAL APPEND PROPERTY VELORA_QT_FREE_TARGETS ${target})
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 120)
endfunction()
