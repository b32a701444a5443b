# The module-definition file of the C interface, zeffram.def: every function
# that include/zeffram/c.h declares (each declaration starts with ZF_API),
# under its plain C name. An MSVC user makes an import library from it
# (`lib /def:zeffram.def /machine:x64 /out:zeffram.lib`); the tests check that
# the built library exports exactly these names.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../include/zeffram/c.h _zf_c_header)
string(REGEX MATCHALL "ZF_API [^;(]*[ *]zf_[a-z0-9_]+\\(" _zf_c_declarations "${_zf_c_header}")
set(_zf_def "LIBRARY zeffram.dll\nEXPORTS\n")
foreach(_zf_declaration ${_zf_c_declarations})
  string(REGEX MATCH "zf_[a-z0-9_]+\\($" _zf_name "${_zf_declaration}")
  string(REPLACE "(" "" _zf_name "${_zf_name}")
  string(APPEND _zf_def "    ${_zf_name}\n")
endforeach()
set(ZEFFRAM_DEF_FILE ${PROJECT_BINARY_DIR}/zeffram.def)
file(GENERATE OUTPUT ${ZEFFRAM_DEF_FILE} CONTENT "${_zf_def}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/../include/zeffram/c.h)
if(WIN32)
  include(GNUInstallDirs)
  install(FILES ${ZEFFRAM_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()
