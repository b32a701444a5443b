function(zeffram_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wcast-align -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
      -Wformat=2 -Wimplicit-fallthrough)
  endif()
  # Clang checks the lock annotations (platform/mutex.h): state touched
  # without its lock, functions called without the lock they need, and locks
  # taken against the written order (ACQUIRED_BEFORE, which only the beta
  # checks look at) stop the build.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety -Wthread-safety-beta
                                             -Werror=thread-safety)
  endif()
endfunction()
