# The third-party libraries of the Windows build, as tools/fetch_windows_deps.sh leaves them in
# deps/windows/prefix. Included by a build configured with cmake/mingw-w64.cmake; it defines:
#   windeps::tcl, windeps::tk       Tcl/Tk 8.6 DLLs (tcl86.dll, tk86.dll) with import libraries
#   windeps::pcre2                  PCRE2 8-bit with Unicode and the JIT, static
#   windeps::leptonica              Leptonica without image-format libraries, static
#   windeps::tesseract              Tesseract's recogniser, static, with Leptonica; both link
#                                   into whichever DLL or program uses them, nothing to ship
#   windeps::vips                   libvips' C API (libvips-42.dll, glib inside it)
#   windeps::vips_cpp               libvips' C++ wrapper, compiled here into a static library
#   windeps::onnxruntime_headers    the ONNX Runtime headers the Linux build uses; the DLL is
#                                   opened at run time
# and the variables
#   NORVANE_WIN_TCL_LIBRARY, NORVANE_WIN_TK_LIBRARY   the script library folders, shipped as
#                                   lib/tcl8.6 and lib/tk8.6 beside the executable
#   NORVANE_WIN_TCL_MODULES         Tcl's module folder, shipped as lib/tcl8 (clock and Tk's
#                                   message catalogues need its msgcat)
# Tcl looks for its library in lib/tcl8.6 of the folder above the executable's (and above
# tcl86.dll's), not beside them: a host that keeps lib/ beside the executable sets the global
# tcl_library to <executable folder>/lib/tcl8.6 before Tcl_Init; Tk and the modules are then
# found from there.
#   NORVANE_WIN_RUNTIME_DLLS        every DLL the distribution ships beside the executable
#   NORVANE_WIN_ONNXRUNTIME_DLL     the one of them that is opened at run time, not linked
#   NORVANE_WIN_TEST_SHIMS          DLLs that only the tests under Wine need; never shipped
include_guard(GLOBAL)

get_filename_component(_windeps_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(NORVANE_WIN_DEPS ${_windeps_root}/deps/windows CACHE PATH
    "Folder that tools/fetch_windows_deps.sh fills with the Windows libraries")
set(_prefix ${NORVANE_WIN_DEPS}/prefix)

# Until the fetch has run, nothing is defined and the build says what is missing.
foreach(_file bin/tcl86.dll bin/tk86.dll bin/libvips-42.dll bin/onnxruntime.dll lib/libpcre2-8.a
    lib/libtesseract53.a lib/tcl8.6/init.tcl)
  if(NOT EXISTS ${_prefix}/${_file})
    message(STATUS "Windows libraries: ${_prefix}/${_file} is missing; "
                   "run tools/fetch_windows_deps.sh")
    return()
  endif()
endforeach()

function(_windeps_require)
  foreach(file ${ARGN})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: run tools/fetch_windows_deps.sh")
    endif()
  endforeach()
endfunction()

# Shared libraries: the DLL, its import library, its headers.
function(_windeps_shared name dll implib)
  _windeps_require(${_prefix}/bin/${dll} ${_prefix}/lib/${implib})
  add_library(windeps::${name} SHARED IMPORTED GLOBAL)
  set_target_properties(windeps::${name} PROPERTIES
    IMPORTED_LOCATION ${_prefix}/bin/${dll}
    IMPORTED_IMPLIB ${_prefix}/lib/${implib}
    INTERFACE_INCLUDE_DIRECTORIES "${ARGN}")
endfunction()

function(_windeps_static name archive)
  _windeps_require(${_prefix}/lib/${archive})
  add_library(windeps::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(windeps::${name} PROPERTIES
    IMPORTED_LOCATION ${_prefix}/lib/${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
endfunction()

_windeps_shared(tcl tcl86.dll libtcl86.dll.a ${_prefix}/include)
_windeps_shared(tk tk86.dll libtk86.dll.a ${_prefix}/include)
# Tk's headers bring their own Xlib declarations (include/X11).
set_property(TARGET windeps::tk PROPERTY INTERFACE_LINK_LIBRARIES windeps::tcl)
set(NORVANE_WIN_TCL_LIBRARY ${_prefix}/lib/tcl8.6)
set(NORVANE_WIN_TK_LIBRARY ${_prefix}/lib/tk8.6)
set(NORVANE_WIN_TCL_MODULES ${_prefix}/lib/tcl8)
_windeps_require(${NORVANE_WIN_TCL_LIBRARY}/init.tcl ${NORVANE_WIN_TK_LIBRARY}/tk.tcl)

_windeps_static(pcre2 libpcre2-8.a)
set_property(TARGET windeps::pcre2 PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

_windeps_static(leptonica libleptonica-1.82.0.a)
_windeps_static(tesseract libtesseract53.a)
set_property(TARGET windeps::tesseract PROPERTY INTERFACE_LINK_LIBRARIES windeps::leptonica)

set(_vips_include ${_prefix}/include/libvips)
_windeps_shared(vips libvips-42.dll libvips.dll.a
  ${_vips_include} ${_vips_include}/glib-2.0 ${_prefix}/lib/libvips/glib-2.0/include)

# The wrapper is plain C++ over the C API; compiled with this build's compiler so that its
# objects and the caller's agree on the C++ runtime. Its own warnings are not ours to fix.
# (vips-operators.cpp is not a unit of its own: VImage.cpp includes it.)
file(GLOB _vips_cpp_sources ${_prefix}/src/libvips-cpp/V*.cpp)
if(NOT _vips_cpp_sources)
  message(FATAL_ERROR "${_prefix}/src/libvips-cpp holds no sources: run tools/fetch_windows_deps.sh")
endif()
add_library(windeps_vips_cpp STATIC ${_vips_cpp_sources})
target_link_libraries(windeps_vips_cpp PUBLIC windeps::vips)
target_compile_options(windeps_vips_cpp PRIVATE -w)
set_target_properties(windeps_vips_cpp PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
add_library(windeps::vips_cpp ALIAS windeps_vips_cpp)

# The same headers as the Linux build: deps/onnxruntime/include from tools/fetch_onnxruntime.sh,
# or the system's own.
find_path(NORVANE_WIN_ORT_INCLUDE_DIR onnxruntime_cxx_api.h
  PATHS ${_windeps_root}/deps/onnxruntime/include/onnxruntime /usr/include/onnxruntime
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NORVANE_WIN_ORT_INCLUDE_DIR)
  message(FATAL_ERROR "ONNX Runtime headers are missing: run tools/fetch_onnxruntime.sh")
endif()
add_library(windeps::onnxruntime_headers INTERFACE IMPORTED GLOBAL)
# The headers spell the calling convention _stdcall, which mingw defines only outside strict
# standard mode (-std=c++20 rather than gnu++20), and use one annotation that only windows.h
# (through sal.h) defines; both are given here, so the headers compile in any order.
set_target_properties(windeps::onnxruntime_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${NORVANE_WIN_ORT_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS _stdcall=__stdcall
  INTERFACE_COMPILE_OPTIONS "-D_Return_type_success_(expr)=")
_windeps_require(${_prefix}/bin/onnxruntime.dll)

set(NORVANE_WIN_ONNXRUNTIME_DLL ${_prefix}/bin/onnxruntime.dll)
set(NORVANE_WIN_RUNTIME_DLLS
  ${_prefix}/bin/tcl86.dll
  ${_prefix}/bin/tk86.dll
  ${_prefix}/bin/libvips-42.dll
  ${NORVANE_WIN_ONNXRUNTIME_DLL})
set(NORVANE_WIN_TEST_SHIMS ${NORVANE_WIN_DEPS}/test-shims/bcryptprimitives.dll)
_windeps_require(${NORVANE_WIN_TEST_SHIMS})

unset(_prefix)
unset(_vips_include)
unset(_vips_cpp_sources)
