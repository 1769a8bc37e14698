# The Windows distribution: dist/ laid out as installed, so it runs from any folder with nothing
# installed. Norvane.exe, the module DLLs, models/, assets/ and the icons are written there by
# their own folders; here the third-party and compiler runtime DLLs join them, and the Tcl/Tk
# script libraries go to lib/ (where the Tk layer points Tcl). The download is a zip of it, with
# one top folder and without debugging information. The tests' bcryptprimitives.dll for Wine is never part of it.
set(_dist_files)
foreach(_dll IN LISTS NORVANE_WIN_RUNTIME_DLLS NORVANE_WIN_COMPILER_DLLS)
  get_filename_component(_name ${_dll} NAME)
  add_custom_command(OUTPUT ${NORVANE_DIST}/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_dll} ${NORVANE_DIST}/${_name}
    DEPENDS ${_dll}
    COMMENT "Installing ${_name}")
  list(APPEND _dist_files ${NORVANE_DIST}/${_name})
endforeach()

foreach(_library tcl8.6 tk8.6 tcl8)
  if(_library STREQUAL "tcl8.6")
    set(_from ${NORVANE_WIN_TCL_LIBRARY})
  elseif(_library STREQUAL "tk8.6")
    set(_from ${NORVANE_WIN_TK_LIBRARY})
  else()
    set(_from ${NORVANE_WIN_TCL_MODULES})
  endif()
  file(GLOB_RECURSE _scripts CONFIGURE_DEPENDS ${_from}/*)
  set(_stamp ${CMAKE_BINARY_DIR}/dist_stamps/${_library})
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${NORVANE_DIST}/lib/${_library}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_from} ${NORVANE_DIST}/lib/${_library}
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_scripts}
    COMMENT "Installing the script library lib/${_library}")
  list(APPEND _dist_files ${_stamp})
endforeach()
add_custom_target(norvane_dist_files ALL DEPENDS ${_dist_files})

# The zip, made after everything that writes into dist/, with the distributed Norvane.exe.
set(NORVANE_WIN_PACKAGE Norvane-${PROJECT_VERSION}-win64)
set(_stage ${CMAKE_BINARY_DIR}/package)
add_custom_target(norvane_zip ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}/${NORVANE_WIN_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${NORVANE_DIST} ${_stage}/${NORVANE_WIN_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:norvane_distributed>
          ${_stage}/${NORVANE_WIN_PACKAGE}/Norvane.exe
  COMMAND ${CMAKE_COMMAND} -DSTRIP=${CMAKE_STRIP} -DDIRECTORY=${_stage}/${NORVANE_WIN_PACKAGE}
          -P ${CMAKE_SOURCE_DIR}/cmake/strip_windows_binaries.cmake
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${NORVANE_WIN_PACKAGE}.zip --format=zip
          ${NORVANE_WIN_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}/${NORVANE_WIN_PACKAGE}
  WORKING_DIRECTORY ${_stage}
  COMMENT "Packing ${NORVANE_WIN_PACKAGE}.zip")
file(MAKE_DIRECTORY ${_stage})
add_dependencies(norvane_zip norvane_dist_files norvane norvane_distributed norvane_close norvane_app trayhold
  trayhold_tray norvane_app_files norvane_app_assets norvane_app_icons)
if(TARGET paperwit_language_data)
  add_dependencies(norvane_zip paperwit_language_data)
endif()

# The DLLs that only the tests under Wine need, for the test script's copy of the distribution.
list(JOIN NORVANE_WIN_TEST_SHIMS "\n" _shims)
file(WRITE ${CMAKE_BINARY_DIR}/windows-test-shims.txt "${_shims}\n")
