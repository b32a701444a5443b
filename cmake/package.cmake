# Debian packages (`cpack -G DEB` in a build configured with
# -DZEFFRAM_DEB_PACKAGES=ON -DCMAKE_INSTALL_PREFIX=/usr; scripts/package.sh
# does both), one per install component:
#   libzeffram<SONAME version>  the shared library (section libs)
#   libzeffram-dev              headers, link name, CMake and pkg-config files
#   zeffram-tools               zeffram-cli and zeffram-mock-server, with man
#                               pages made by help2man from their --help
#                               (tools/CMakeLists.txt)
# Each carries the licence as its copyright file and a Debian changelog.
# The runtime package's name follows the SONAME, so that two releases with
# different SONAMEs install side by side.
include(GNUInstallDirs)

set(ZEFFRAM_DEB_RUNTIME libzeffram${ZEFFRAM_SOVERSION})
set(ZEFFRAM_DEB_MAINTAINER "zeffram maintainers <maintainers@zeffram.invalid>")
set(ZEFFRAM_DEB_COMPONENTS runtime dev)
if(ZEFFRAM_BUILD_TOOLS)
  list(APPEND ZEFFRAM_DEB_COMPONENTS tools)
endif()

# Per package: /usr/share/doc/PACKAGE/{copyright,changelog.gz,changelog.Debian.gz}.
# The copyright file is the licence in Debian's machine-readable format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _zf_license)
string(REGEX REPLACE "^MIT License\n\n(Copyright [^\n]*)\n\n" "" _zf_license_text "${_zf_license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _zf_copyright_line "${_zf_license}")
set(_zf_copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" _zf_license_text "${_zf_license_text}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" _zf_license_text " ${_zf_license_text}")
set(ZEFFRAM_DEB_COPYRIGHT ${PROJECT_BINARY_DIR}/deb/copyright)
file(WRITE ${ZEFFRAM_DEB_COPYRIGHT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zeffram

Files: *
Copyright: ${_zf_copyright_holder}
License: Expat
${_zf_license_text}")

# The Debian changelog names the release; the project's own changelog goes
# beside it. Both compressed without a time stamp, as Debian wants.
string(TIMESTAMP _zf_deb_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/deb/changelog.Debian
"zeffram (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; changes in changelog.gz.

 -- ${ZEFFRAM_DEB_MAINTAINER}  ${_zf_deb_date}
")
find_program(ZEFFRAM_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz ${PROJECT_BINARY_DIR}/deb/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/deb/changelog
  COMMAND ${ZEFFRAM_GZIP} -9nkf ${PROJECT_BINARY_DIR}/deb/changelog ${PROJECT_BINARY_DIR}/deb/changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  VERBATIM)
add_custom_target(zeffram_deb_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZEFFRAM_DEB_RUNTIME})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzeffram-dev)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zeffram-tools)
foreach(component ${ZEFFRAM_DEB_COMPONENTS})
  string(TOUPPER ${component} _zf_upper)
  install(FILES ${ZEFFRAM_DEB_COPYRIGHT} ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
          ${PROJECT_BINARY_DIR}/deb/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${_zf_upper}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()

# The tools' man pages come with the tools (tools/CMakeLists.txt), gzipped.

set(CPACK_PACKAGE_NAME zeffram)
set(CPACK_PACKAGE_VENDOR "The zeffram authors")
set(CPACK_PACKAGE_CONTACT ${ZEFFRAM_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZEFFRAM_DEB_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZEFFRAM_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader cache is refreshed by libc's ldconfig trigger.
file(WRITE ${PROJECT_BINARY_DIR}/deb/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/triggers)
# Descriptions: the first line is the synopsis, an empty line a paragraph
# break.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "client library of the zeffram game lobby protocol
zeffram connects game clients to lobby servers over TCP, optionally through
SOCKS4 or SOCKS5 proxies, queues the lobby requests as binary frames and
hands received frames to the program's listeners. It has a C++ and a C
interface.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ZEFFRAM_DEB_RUNTIME} (= ${PROJECT_VERSION}-1)")
set(CPACK_COMPONENT_DEV_DESCRIPTION "development files of the zeffram lobby client library
zeffram connects game clients to lobby servers over TCP, optionally through
SOCKS4 or SOCKS5 proxies, and queues the lobby requests as binary frames.

This package holds the C and C++ headers, the link name of the library, the
CMake package (find_package(zeffram)) and the pkg-config file.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "command-line client and mock server of the zeffram lobby protocol
zeffram-cli sends lobby requests to a server and decodes what comes back or
what a traffic log holds; zeffram-mock-server answers every request, for
testing clients without a real lobby server.")

include(CPack)
