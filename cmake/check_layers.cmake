# Fails when a file under src/ includes a header of a layer above its own, or
# a header under another folder's internal/.
#   cmake -DSOURCE_ROOT=<src folder> -P check_layers.cmake
# Run by the build before any layer library is compiled, so a wrong include
# stops the build; the layer order is drawn in README.md.
#
# A layer is the first folder of a path (platform/mupdf/pdf_render.hpp is of
# platform). It may include its own folder and the layers listed for it
# (detectors and naming are one layer). An include without a folder
# ("cli_commands.hpp") is of the including file's own folder, except
# config.hpp and models.hpp, the core records at the root.
#
# A header under some/folder/internal/ exposes a library's own types (a
# MuPDF context, a qpdf document) and may be included only by files under
# some/folder/; everything else goes through that folder's public headers, so
# an engine's types stay inside the folder that owns the engine.

cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "check_layers: SOURCE_ROOT is not set")
endif()

# errors: why something failed, as values; wording: the words for them and
# for the scan's notes. Below the presentation nothing words a note or an
# error: the checks, the scanner and the processors hand on codes.
set(_allowed_errors "")
set(_allowed_text errors)
set(_allowed_platform errors text)
set(_allowed_core errors text platform)
set(_allowed_wording errors text platform core)
set(_allowed_detectors errors text platform core naming)
set(_allowed_naming errors text platform core detectors)
set(_allowed_scanner errors text platform core detectors naming)
set(_allowed_processors errors text platform core detectors naming scanner)
set(_allowed_presentation errors text platform core wording detectors naming scanner processors)
set(_allowed_application errors text platform core wording detectors naming scanner processors presentation)
set(_allowed_cli errors text platform core wording detectors naming scanner processors presentation application)
set(_allowed_ui errors text platform core wording detectors naming scanner processors presentation application)
set(_layers errors text platform core wording detectors naming scanner processors presentation application cli ui)

# The layer of a path relative to SOURCE_ROOT ("" for one outside the layers).
function(_layer_of relative out)
  if(relative MATCHES "^(config|models)\\.(hpp|cpp)$")
    set(${out} core PARENT_SCOPE)
  elseif(relative MATCHES "^([^/]+)/")
    list(FIND _layers "${CMAKE_MATCH_1}" index)
    if(index EQUAL -1)
      set(${out} "" PARENT_SCOPE)
    else()
      set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    endif()
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE _files RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.cpp" "${SOURCE_ROOT}/*.hpp")
list(SORT _files)
set(_violations "")
set(_internal_violations "")
foreach(file IN LISTS _files)
  _layer_of("${file}" layer)
  if(layer STREQUAL "")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(header MATCHES "^(.+)/internal/")
      set(owner "${CMAKE_MATCH_1}")
      string(LENGTH "${owner}/" owner_length)
      string(SUBSTRING "${file}" 0 ${owner_length} file_start)
      if(NOT file_start STREQUAL "${owner}/")
        string(APPEND _internal_violations "  ${file} includes ${header} (internal to ${owner})\n")
      endif()
    endif()
    if(header MATCHES "^(config|models)\\.hpp$")
      set(target core)
    elseif(NOT header MATCHES "/")
      set(target "${layer}")
    else()
      _layer_of("${header}" target)
    endif()
    if(target STREQUAL "" OR target STREQUAL layer)
      continue()
    endif()
    if(NOT target IN_LIST _allowed_${layer})
      string(APPEND _violations "  ${file} (${layer}) includes ${header} (${target})\n")
    endif()
  endforeach()
endforeach()

if(_violations OR _internal_violations)
  set(_message "")
  if(_violations)
    string(APPEND _message "A layer includes a layer above it or beside it:\n${_violations}"
                           "Move the code down to the lowest layer that uses it.\n")
  endif()
  if(_internal_violations)
    string(APPEND _message "A file includes a header internal to another folder:\n${_internal_violations}"
                           "Use that folder's public headers, or move the code into the folder.\n")
  endif()
  message(FATAL_ERROR "${_message}")
endif()
