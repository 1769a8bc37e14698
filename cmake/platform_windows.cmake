# Windows, cross-built with mingw-w64 (cmake/mingw-w64.cmake). Third-party libraries come from
# deps/windows, fetched and built by tools/fetch_windows_deps.sh (cmake/windows_deps.cmake
# describes them); header-only libraries come from the build machine's Debian packages.

# Wide-character Win32 calls everywhere; Windows 7 is the oldest system the code asks for.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# A module's DLL carries the module's own name (norvane_app.dll, paperwit.dll, ...), the rule
# the module loader follows; the import libraries the linker needs stay out of dist/.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

find_package(Threads REQUIRED)

# The compiler's own runtime (C++ library, unwinder, threads) is one set of DLLs in dist/ that
# every module shares, so that objects and exceptions cross module boundaries with one C++
# library behind them.
set(NORVANE_WIN_COMPILER_DLLS)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "The compiler's ${_dll} was not found")
  endif()
  list(APPEND NORVANE_WIN_COMPILER_DLLS ${_path})
endforeach()

# Header-only libraries of the build machine (nlohmann-json), seen through a folder of
# their own: adding /usr/include itself would put the build machine's C library in the way.
set(_headers ${CMAKE_BINARY_DIR}/header_only)
file(MAKE_DIRECTORY ${_headers})
foreach(_folder nlohmann)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "/usr/include/${_folder} is missing; run tools/setup.sh")
  endif()
  file(CREATE_LINK /usr/include/${_folder} ${_headers}/${_folder} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_headers})

# The libraries built for Windows: tools/fetch_windows_deps.sh fills deps/windows (the test
# script runs it before it configures), cmake/windows_deps.cmake turns it into windeps:: targets.
include(${CMAKE_SOURCE_DIR}/cmake/windows_deps.cmake)
foreach(_lib tcl tk pcre2 leptonica tesseract vips vips_cpp onnxruntime_headers)
  if(NOT TARGET windeps::${_lib})
    message(FATAL_ERROR "The Windows library ${_lib} is missing: run tools/fetch_windows_deps.sh")
  endif()
endforeach()
function(norvane_ext name)
  add_library(ext::${name} INTERFACE IMPORTED)
  target_link_libraries(ext::${name} INTERFACE ${ARGN})
endfunction()
norvane_ext(vips windeps::vips_cpp windeps::vips)
norvane_ext(pcre2 windeps::pcre2)
norvane_ext(tk windeps::tk windeps::tcl)
norvane_ext(tesseract windeps::tesseract windeps::leptonica)
norvane_ext(onnxruntime_headers windeps::onnxruntime_headers)
# The headers' GCC branch leaves out one annotation that only windows.h would bring in.
target_compile_options(ext::onnxruntime_headers INTERFACE "-D_Return_type_success_(expr)=")
# ONNX Runtime is opened by name at the first scoring, never linked.
list(FILTER NORVANE_WIN_RUNTIME_DLLS EXCLUDE REGEX "/onnxruntime\\.dll$")
set(ORT_LIBRARY_FILE ${NORVANE_WIN_DEPS}/prefix/bin/onnxruntime.dll)
set(NORVANE_ORT_INSTALLED_NAME onnxruntime.dll)
