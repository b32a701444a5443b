# Install rules: the public headers, the library (shared, with its import
# library on Windows, or static with ZEFFRAM_STATIC), a CMake package
# (find_package(zeffram CONFIG) gives the imported target zeffram::zeffram), a
# pkg-config file and the licence. `cmake --install BUILD --prefix DIR` may
# pick any DIR. Each rule names its component, which the Debian packages
# split by (cmake/package.cmake): runtime (the shared library), dev (headers,
# link name, CMake and pkg-config files), tools.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEFFRAM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeffram)

install(TARGETS zeffram EXPORT zefframTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zeffram DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)

install(EXPORT zefframTargets NAMESPACE zeffram:: DESTINATION ${ZEFFRAM_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zefframConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zefframConfig.cmake
  INSTALL_DESTINATION ${ZEFFRAM_CMAKE_DIR})
# The same compatibility as the SONAME's: in 0.x a minor release may break.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_zf_compatibility SameMinorVersion)
else()
  set(_zf_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zefframConfigVersion.cmake
  COMPATIBILITY ${_zf_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/zefframConfig.cmake ${PROJECT_BINARY_DIR}/zefframConfigVersion.cmake
  DESTINATION ${ZEFFRAM_CMAKE_DIR} COMPONENT dev)

# zeffram.pc names the prefix the files are installed under: it is written
# when installing, so that `--prefix DIR` (or a package's /usr) gives plain
# paths such as -I/usr/local/include.
set(ZEFFRAM_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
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
install(CODE "
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(ZEFFRAM_PC_DEFINES \"${ZEFFRAM_PC_DEFINES}\")
  set(ZEFFRAM_PC_SYSTEM_LIBS \"${ZEFFRAM_PC_SYSTEM_LIBS}\")
  get_filename_component(ZEFFRAM_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/zeffram.pc.in\"
    \"\$ENV{DESTDIR}\${ZEFFRAM_PC_PREFIX}/${ZEFFRAM_PC_DIR}/zeffram.pc\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${ZEFFRAM_PC_PREFIX}/${ZEFFRAM_PC_DIR}/zeffram.pc\")
" COMPONENT dev)

# The licence travels with the binaries (the Debian packages carry it as each
# package's copyright file instead).
if(NOT ZEFFRAM_DEB_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zeffram COMPONENT runtime)
endif()
