# What the Debian packages (debian/, built with dpkg-buildpackage, which
# configures with -DZEFFRAM_DEB_PACKAGES=ON) take from the build beyond the
# install rules: the tools' man pages. The packaging installs the licence
# (debian/copyright) and the changelogs itself.
include(GNUInstallDirs)
find_program(ZEFFRAM_GZIP gzip REQUIRED)

# Man pages of the tools, from their --help and --version.
if(ZEFFRAM_BUILD_TOOLS)
  find_program(ZEFFRAM_HELP2MAN help2man REQUIRED)
  set(_zf_man_pages "")
  foreach(tool zeffram-cli zeffram-mock-server)
    if(tool STREQUAL zeffram-cli)
      set(_zf_what "command-line client of the zeffram lobby protocol")
    else()
      set(_zf_what "mock lobby server for testing zeffram clients")
    endif()
    set(_zf_page ${PROJECT_BINARY_DIR}/deb/${tool}.1)
    add_custom_command(OUTPUT ${_zf_page}.gz
      COMMAND ${ZEFFRAM_HELP2MAN} --no-info --section 1 --name ${_zf_what}
              --output ${_zf_page} $<TARGET_FILE:${tool}>
      COMMAND ${ZEFFRAM_GZIP} -9nf ${_zf_page}
      DEPENDS ${tool}
      VERBATIM)
    list(APPEND _zf_man_pages ${_zf_page}.gz)
  endforeach()
  add_custom_target(zeffram_man_pages ALL DEPENDS ${_zf_man_pages})
  install(FILES ${_zf_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
