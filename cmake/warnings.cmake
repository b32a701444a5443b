function(zeffram_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wcast-align -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
      -Wformat=2 -Wimplicit-fallthrough)
  endif()
endfunction()
