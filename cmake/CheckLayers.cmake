# Script form of the layer checks, for tests:
#   cmake -DVELORA_LAYER_ROOT=<tree> -P cmake/CheckLayers.cmake     the include direction of <tree>
#   cmake -DVELORA_README=<README.md> -P cmake/CheckLayers.cmake    the README's layout table
#   cmake -DVELORA_THREADS_ROOT=<tree> -P cmake/CheckLayers.cmake   that <tree> starts threads only in jobs
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/VeloraLayers.cmake)
if(DEFINED VELORA_LAYER_ROOT)
  velora_check_include_direction("${VELORA_LAYER_ROOT}")
  message(STATUS "Includes run downward in ${VELORA_LAYER_ROOT}")
endif()
if(DEFINED VELORA_THREADS_ROOT)
  velora_check_thread_starts("${VELORA_THREADS_ROOT}")
  message(STATUS "${VELORA_THREADS_ROOT} starts threads only in its background jobs and row driver")
endif()
if(DEFINED VELORA_README)
  velora_check_readme_layers("${VELORA_README}")
  message(STATUS "${VELORA_README} lists the layers of cmake/VeloraLayers.cmake")
endif()
