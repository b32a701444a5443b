function(zeffram_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wcast-align -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
      -Wformat=2 -Wimplicit-fallthrough)
  endif()
  # Clang checks the lock annotations (platform/mutex.h): state touched
  # without its lock, and functions called without the lock they need, stop
  # the build.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
endfunction()
