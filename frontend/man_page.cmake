# Writes the gzipped manual page of a program from what its --help prints:
#   cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DDESCRIPTION=... -DSEE_ALSO=... -DVERSION=... -DOUTPUT=... -P man_page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help
                COMMAND_ERROR_IS_FATAL ANY)
# troff: a backslash doubles, a minus is \-, a line starting with "." or "'" gets \&.
function(escape_troff var)
  set(text "${${var}}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
escape_troff(help)
escape_troff(DESCRIPTION)
escape_troff(SUMMARY)
string(TOUPPER "${NAME}" upper)
string(TIMESTAMP date "%Y-%m-%d" UTC)
file(WRITE ${OUTPUT}.tmp
".TH ${upper} 1 \"${date}\" \"${NAME} ${VERSION}\" \"Benutzerbefehle\"\n"
".SH NAME\n"
"${NAME} \\- ${SUMMARY}\n"
".SH BESCHREIBUNG\n"
"${DESCRIPTION}\n"
".SH AUFRUF\n"
".nf\n"
"${help}"
".fi\n"
".SH SIEHE AUCH\n"
"${SEE_ALSO}\n")
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9nc ${OUTPUT}.tmp OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT}.tmp)
