# Strips the debugging sections from every program and DLL under DIRECTORY with STRIP: the
# download carries no debugging information (the build's own dist/ keeps it).
#   cmake -DSTRIP=<strip> -DDIRECTORY=<folder> -P strip_windows_binaries.cmake
file(GLOB_RECURSE _binaries ${DIRECTORY}/*.dll ${DIRECTORY}/*.exe)
foreach(_binary IN LISTS _binaries)
  execute_process(COMMAND ${STRIP} --strip-debug ${_binary} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "Stripping ${_binary} failed")
  endif()
endforeach()
