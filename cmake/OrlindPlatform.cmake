# The client platform a build names to the service ("linux", "macos", "windows",
# "android"), from the system it is built for: CMake's name for it, in the
# service's words.
function(orlind_platform_name system out)
  if(system STREQUAL "Darwin")
    set(name macos)
  elseif(system STREQUAL "Windows")
    set(name windows)
  elseif(system STREQUAL "Android")
    set(name android)
  elseif(system STREQUAL "iOS")
    set(name ios)
  else()
    string(TOLOWER "${system}" name)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()
