# Shared build settings and helpers for every Velora library, test and benchmark.

add_compile_options(-Wall -Wextra)
# SxRgbaBytes has member initialisers but is trivially copyable: block copies are fine.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-class-memaccess>)

# The image code defines its results by single-precision operations followed by
# truncation: fused multiply-adds or reassociation change output bytes.
set(VELORA_EXACT_FLAGS -ffp-contract=off -fno-fast-math)

if(VELORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velora_library(<target> [QT] DEPS <targets...>)
# Builds every .cpp file of the calling folder into one static library whose
# include root is the repository root (headers are included as "Image/Core/...").
function(velora_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()  # a folder whose code has not been written yet
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VELORA_EXACT_FLAGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# velora_tests(<folder> DEPS <targets...>)
# Every tests/<folder>/*.cpp file becomes its own test program, so one
# unfinished test file never blocks the others from building.
function(velora_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  string(REPLACE "/" "_" prefix ${folder})
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    set(target test_${prefix}_${name})
    add_executable(${target} ${src})
    target_compile_options(${target} PRIVATE ${VELORA_EXACT_FLAGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} velora_test_support GTest::gtest GTest::gmock)
    # tests/run-test sets the environment (offscreen Qt, resource folder,
    # leak suppressions) for discovery and for every run.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/run-test)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
