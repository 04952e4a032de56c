# The layers and the include edges between them, bottom first. Each line names
# a layer (a folder) and the layers it builds on directly; a layer's sources
# may include headers of their own layer and of every layer below it along
# these edges, nothing else. The README's layout table lists the same layers
# in the same order with the same "builds on" column (a test compares them).
#
# A new layer is one more line here (and its name on the lines of the layers
# that build on it).
set(VELORA_LAYERS
  "Foundation       :"
  "Image/Core       : Foundation"
  "Formats          : Image/Core"
  "Image/Operations : Image/Core Formats"
  "Image/Strokes    : Image/Operations"
  "Image/Filters    : Image/Operations"
  "Platform         : Image/Core Formats"
  "Looks            : Image/Operations"
  "Document         : Image/Strokes Formats"
  "Effects          : Looks Platform"
  "App              : Document Effects"
)

# Reads the table into VELORA_LAYER_NAMES (bottom first), and for each layer
# VELORA_LAYER_ON_<n> (its direct edges) and VELORA_LAYER_MAY_<n> (every
# layer it may include, itself too), <n> being its position. A line that
# builds on a layer not named above it fails.
macro(velora_read_layers)
  set(VELORA_LAYER_NAMES "")
  foreach(line IN LISTS VELORA_LAYERS)
    if(NOT line MATCHES "^([^ :]+) *:(.*)$")
      message(FATAL_ERROR "layer table: cannot read \"${line}\"")
    endif()
    set(_layer "${CMAKE_MATCH_1}")
    separate_arguments(_on UNIX_COMMAND "${CMAKE_MATCH_2}")
    list(LENGTH VELORA_LAYER_NAMES _n)
    set(VELORA_LAYER_ON_${_n} ${_on})
    set(VELORA_LAYER_MAY_${_n} ${_layer})
    foreach(_below IN LISTS _on)
      list(FIND VELORA_LAYER_NAMES "${_below}" _i)
      if(_i LESS 0)
        message(FATAL_ERROR "layer table: ${_layer} builds on ${_below}, which is not a layer below it")
      endif()
      list(APPEND VELORA_LAYER_MAY_${_n} ${VELORA_LAYER_MAY_${_i}})
    endforeach()
    list(REMOVE_DUPLICATES VELORA_LAYER_MAY_${_n})
    list(APPEND VELORA_LAYER_NAMES "${_layer}")
  endforeach()
endmacro()

# The layer a header path such as "Image/Core/SxImage.h" belongs to (the
# longest layer folder it starts with), or "" when it names none.
function(_velora_layer_of path out)
  set(found "")
  foreach(layer IN LISTS VELORA_LAYER_NAMES)
    string(LENGTH "${layer}" length)
    string(LENGTH "${found}" foundLength)
    if(path MATCHES "^${layer}/" AND length GREATER foundLength)
      set(found "${layer}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Fails (FATAL_ERROR) when a source of a layer under `root` includes a header
# of a layer it does not build on, or climbs out of its folder with "../".
# Every include names its folder from the repository root. Both forms are
# read: "Document/Document.h" and <Document/Document.h> name the same header;
# an angle-bracket include that names no layer folder (<vector>,
# <QtCore/QString>) is the system's.
function(velora_check_include_direction root)
  velora_read_layers()
  set(errors "")
  set(index 0)
  foreach(layer IN LISTS VELORA_LAYER_NAMES)
    file(GLOB_RECURSE files "${root}/${layer}/*.h" "${root}/${layer}/*.cpp")
    foreach(f IN LISTS files)
      file(RELATIVE_PATH name "${root}" "${f}")
      # A file of a deeper layer (Image/Core inside Image) is that layer's.
      _velora_layer_of("${name}" owner)
      if(NOT owner STREQUAL layer)
        continue()
      endif()
      file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]*\"|<[^>]*>)")
      foreach(line IN LISTS includes)
        # `written`: the header as the include writes it, quotes or brackets too.
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]*\"|<[^>]*>).*$" "\\1" written "${line}")
        string(REGEX REPLACE "^.(.*).$" "\\1" header "${written}")
        if(header MATCHES "(^|/)\\.\\./")
          list(APPEND errors "${name} includes ${written}: name the header from the repository root")
          continue()
        endif()
        _velora_layer_of("${header}" target)
        if(target AND NOT target IN_LIST VELORA_LAYER_MAY_${index})
          list(APPEND errors "${name} includes ${written}: ${layer} does not build on ${target}")
        endif()
      endforeach()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Includes climb the layers (cmake/VeloraLayers.cmake):\n  ${text}")
  endif()
endfunction()

# Fails when a source file of a layer starts a thread of its own: background
# work runs as jobs (Foundation/SxJobs.h), whole-image work on the row driver
# (Image/Core/SxParallel.h, on oneTBB). Those two are the only places that
# start threads: std::thread, std::jthread, std::async, QThread, QThreadPool,
# QtConcurrent and pthread_create appear nowhere else (std::thread:: names,
# such as hardware_concurrency, start none).
function(velora_check_thread_starts root)
  velora_read_layers()
  set(allowed "Foundation/SxJobs.cpp" "Image/Core/SxParallel.cpp" "Image/Core/SxParallel.h")
  set(starts "std::j?thread([^:a-z_]|$)|std::async|QThreadPool|QThread([^a-zA-Z_]|$)|QtConcurrent|pthread_create")
  set(errors "")
  foreach(layer IN LISTS VELORA_LAYER_NAMES)
    file(GLOB_RECURSE files "${root}/${layer}/*.h" "${root}/${layer}/*.cpp")
    foreach(f IN LISTS files)
      file(RELATIVE_PATH name "${root}" "${f}")
      if(name IN_LIST allowed)
        continue()
      endif()
      file(STRINGS "${f}" lines REGEX "${starts}")
      foreach(line IN LISTS lines)
        string(REGEX MATCH "${starts}" found "${line}")
        string(REGEX REPLACE "[^a-zA-Z_:]$" "" found "${found}")
        list(APPEND errors "${name} starts a thread (${found}): run it as a background job (Foundation/SxJobs.h)")
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    list(REMOVE_DUPLICATES errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Threads started outside the background jobs and the row driver:\n  ${text}")
  endif()
endfunction()

# Fails when the README's layout table and the layer table differ: its rows
# that name a layer must be the table's layers, in order, with the same
# "builds on" column (the layers in backquotes, or a dash for none).
function(velora_check_readme_layers readme)
  velora_read_layers()
  # | `folder` | layer | builds on | what it holds |; rows without a layer
  # (resources, tests) have an empty second column.
  file(STRINGS "${readme}" rows REGEX "^\\| `[^`]+` \\| [^|]+ \\| [^|]* \\| [^|]+ \\|")
  set(readmeLayers "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\| `([^`]+)` \\|.*$" "\\1" folder "${row}")
    string(REGEX REPLACE "^\\| `[^`]+` \\| [^|]+ \\| ([^|]*) \\|.*$" "\\1" on "${row}")
    string(REGEX MATCHALL "`[^`]+`" on "${on}")
    string(REPLACE "`" "" on "${on}")
    list(APPEND readmeLayers "${folder}")
    list(FIND VELORA_LAYER_NAMES "${folder}" i)
    if(i GREATER_EQUAL 0 AND NOT "${on}" STREQUAL "${VELORA_LAYER_ON_${i}}")
      message(FATAL_ERROR "README: ${folder} builds on \"${on}\", cmake/VeloraLayers.cmake says \"${VELORA_LAYER_ON_${i}}\"")
    endif()
  endforeach()
  if(NOT "${readmeLayers}" STREQUAL "${VELORA_LAYER_NAMES}")
    message(FATAL_ERROR "README's layout table lists the layers ${readmeLayers}; cmake/VeloraLayers.cmake lists ${VELORA_LAYER_NAMES}")
  endif()
endfunction()
