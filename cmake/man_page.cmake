# Makes the man page of one tool with help2man: its --help and --version,
# and for each of SUBCOMMANDS a section with that subcommand's --help, kept
# as printed. Run as
#   cmake -DHELP2MAN=... -DTOOL=... -DNAME=... -DOUTPUT=... [-DSUBCOMMANDS=a;b]
#         -P man_page.cmake
set(_include "")
if(SUBCOMMANDS)
  set(_include ${OUTPUT}.include)
  get_filename_component(_tool_name ${TOOL} NAME_WE)
  # After the description and options of the tool itself.
  file(WRITE ${_include} "[>DESCRIPTION]\n")
  foreach(_sub IN LISTS SUBCOMMANDS)
    execute_process(COMMAND ${TOOL} ${_sub} --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${TOOL} ${_sub} --help failed")
    endif()
    # roff: a backslash is written \e, and a line must not begin with a
    # control character.
    string(REPLACE "\\" "\\e" _help "${_help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
    file(APPEND ${_include} ".SS \"${_tool_name} ${_sub}\"\n.nf\n${_help}.fi\n")
  endforeach()
endif()
if(_include)
  set(_include --include ${_include})
endif()
execute_process(COMMAND ${HELP2MAN} --no-info --section 1 --name ${NAME} ${_include}
                        --output ${OUTPUT} ${TOOL}
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${TOOL}")
endif()
