# Install rules: the public headers, the library (shared, with its import
# library on Windows, or static with ZEFFRAM_STATIC), a CMake package
# (find_package(zeffram CONFIG) gives the imported target zeffram::zeffram), a
# pkg-config file and the licence. Everything is relocatable:
# `cmake --install BUILD --prefix DIR` may pick any DIR.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEFFRAM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeffram)

install(TARGETS zeffram EXPORT zefframTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zeffram DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zefframTargets NAMESPACE zeffram:: DESTINATION ${ZEFFRAM_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zefframConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zefframConfig.cmake
  INSTALL_DESTINATION ${ZEFFRAM_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zefframConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zefframConfig.cmake ${PROJECT_BINARY_DIR}/zefframConfigVersion.cmake
  DESTINATION ${ZEFFRAM_CMAKE_DIR})

# zeffram.pc finds the prefix from its own place (pkg-config's ${pcfiledir}).
set(ZEFFRAM_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZEFFRAM_PC_TO_PREFIX /${ZEFFRAM_PC_DIR} /)
string(REGEX REPLACE "/$" "" ZEFFRAM_PC_TO_PREFIX "${ZEFFRAM_PC_TO_PREFIX}")
# A static library needs its users to define ZEFFRAM_STATIC and to link the
# system libraries it uses, and the C++ runtime, which a C program's link
# does not bring.
set(ZEFFRAM_PC_DEFINES "")
set(ZEFFRAM_PC_SYSTEM_LIBS "")
if(ZEFFRAM_STATIC)
  set(ZEFFRAM_PC_DEFINES " -DZEFFRAM_STATIC")
  if(WIN32)
    set(ZEFFRAM_PC_SYSTEM_LIBS "-lws2_32 -lstdc++")
  else()
    set(ZEFFRAM_PC_SYSTEM_LIBS "-pthread -lstdc++ -lm")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zeffram.pc.in ${PROJECT_BINARY_DIR}/zeffram.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zeffram.pc DESTINATION ${ZEFFRAM_PC_DIR})

# The licence travels with the binaries.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zeffram)
