# The icon and version resource of a Windows executable, compiled by the
# resource compiler of the toolchain (windres under MinGW, rc under MSVC).

set(KELVRA_PRODUCT_NAME "Drosk kelvraチェック")
set(KELVRA_LICENSE "AGPL-3.0-or-later")
set(KELVRA_LICENSE_NOTE "GNU Affero General Public License, version 3 or later; see LICENSE.txt")

# kelvra_windows_resource(TARGET DESCRIPTION): gives TARGET the program's
# icon and a version block that names it with DESCRIPTION. Nothing off Windows.
function(kelvra_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(KELVRA_RC_TARGET ${target})
  set(KELVRA_RC_FILE_NAME ${target}.exe)
  set(KELVRA_RC_DESCRIPTION ${description})
  set(KELVRA_RC_ICON ${PROJECT_SOURCE_DIR}/assets/Drosk_kelvraCheck.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/app.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # configure_file() tracks the template; the icon is read by the compiler.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${KELVRA_RC_ICON})
endfunction()
