# Linux (and macOS): third-party libraries from the system or built from Debian's sources
# (tools/fetch_linux_deps.sh), found through pkg-config; ONNX Runtime's headers from deps/ or
# the system, its library opened at run time.
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

find_package(PkgConfig REQUIRED)
# The libraries that tools/fetch_linux_deps.sh builds from source come before the system's.
set(NORVANE_LINUX_PREFIX ${NORVANE_DEPS}/linux/prefix)
if(EXISTS ${NORVANE_LINUX_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${NORVANE_LINUX_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
endif()
# A build folder keeps pkg-config's answers in its cache, so one configured before a library
# was built into the prefix would go on linking the system's copy: whenever the prefix's set of
# libraries changes, every answer is asked for again.
file(GLOB _prefix_modules ${NORVANE_LINUX_PREFIX}/lib/pkgconfig/*.pc)
if(NOT "${_prefix_modules}" STREQUAL "${NORVANE_LINUX_PREFIX_MODULES}")
  get_cmake_property(_cached CACHE_VARIABLES)
  foreach(_var IN LISTS _cached)
    if(_var MATCHES "^(__pkg_config_checked_|pkgcfg_lib_)")
      unset(${_var} CACHE)
    endif()
  endforeach()
  set(NORVANE_LINUX_PREFIX_MODULES "${_prefix_modules}" CACHE INTERNAL
      "The pkg-config files in the prefix when the cached answers were given")
endif()
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
# Headers only for these two: the crypto library and the HTTPS client are opened at run time,
# under these file names.
string(REGEX MATCH "^[0-9]+" _crypto_major "${CRYPTO_VERSION}")
if(APPLE)
  set(NORVANE_CRYPTO_FILE libcrypto.${_crypto_major}.dylib)
  set(NORVANE_CURL_FILE libcurl.4.dylib)
else()
  set(NORVANE_CRYPTO_FILE libcrypto.so.${_crypto_major})
  set(NORVANE_CURL_FILE libcurl.so.4)
endif()
pkg_check_modules(TK REQUIRED IMPORTED_TARGET tk)
if(NOT APPLE)
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
endif()
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

# ONNX Runtime: headers only at build time; the library is opened with dlopen at the first scoring.
find_path(ORT_INCLUDE_DIR onnxruntime_cxx_api.h
  PATHS ${NORVANE_DEPS}/onnxruntime/include/onnxruntime /usr/include/onnxruntime
  NO_DEFAULT_PATH)
if(NOT ORT_INCLUDE_DIR)
  message(FATAL_ERROR "ONNX Runtime headers not found; run tools/setup.sh first")
endif()
set(ORT_LIBRARY_FILE ${NORVANE_DEPS}/onnxruntime/lib/libonnxruntime.so.1)
set(NORVANE_ORT_INSTALLED_NAME libonnxruntime.so.1)

function(norvane_ext name)
  add_library(ext::${name} INTERFACE IMPORTED)
  target_link_libraries(ext::${name} INTERFACE ${ARGN})
endfunction()
# libvips built from Debian's source (tools/linux_deps/libvips.sh) ships beside the modules,
# one copy for every module and test, found through $ORIGIN. They link the copies in dist/,
# inside the build tree, so no build links or looks up anything under deps/ at run time.
pkg_get_variable(NORVANE_VIPS_LIBDIR vips libdir)
if(NORVANE_VIPS_LIBDIR STREQUAL "${NORVANE_LINUX_PREFIX}/lib")
  set(_vips_links)
  foreach(_lib IN LISTS VIPS_LINK_LIBRARIES)
    get_filename_component(_dir "${_lib}" DIRECTORY)
    if(_dir STREQUAL NORVANE_VIPS_LIBDIR)
      get_filename_component(_name "${_lib}" NAME)
      # configure_file copies the file a symlink names and copies again when it changes.
      configure_file(${_lib}.42 ${NORVANE_DIST}/${_name}.42 COPYONLY)
      list(APPEND _vips_links ${NORVANE_DIST}/${_name}.42)
    else()
      list(APPEND _vips_links ${_lib})
    endif()
  endforeach()
  add_library(ext::vips INTERFACE IMPORTED)
  target_link_libraries(ext::vips INTERFACE ${_vips_links})
  target_include_directories(ext::vips INTERFACE ${VIPS_INCLUDE_DIRS})
  target_compile_options(ext::vips INTERFACE ${VIPS_CFLAGS_OTHER})
elseif(APPLE)
  norvane_ext(vips PkgConfig::VIPS)
else()
  message(FATAL_ERROR "libvips is not the one built from source; run tools/setup.sh first")
endif()
norvane_ext(pcre2 PkgConfig::PCRE2)
norvane_ext(tk PkgConfig::TK)
if(NOT APPLE)
  # Tesseract and Leptonica are the static libraries of tools/linux_deps/, linked into the
  # reader's module; their symbols stay inside that module instead of joining its exports.
  norvane_ext(tesseract PkgConfig::TESSERACT)
  target_link_options(ext::tesseract INTERFACE -Wl,--exclude-libs,libtesseract.a:libleptonica.a)
endif()
add_library(ext::onnxruntime_headers INTERFACE IMPORTED)
target_include_directories(ext::onnxruntime_headers INTERFACE ${ORT_INCLUDE_DIR})
