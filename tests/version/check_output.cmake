# Runs PROGRAM OPTION and holds its exit code to CODE and its output to
# EXPECTED (escapes \n): standard output exactly when STREAM is "out",
# standard error containing it when STREAM is "err".
string(REPLACE "\\n" "\n" expected "${EXPECTED}")
execute_process(COMMAND ${PROGRAM} ${OPTION} RESULT_VARIABLE code
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 15)
if(NOT code STREQUAL CODE)
  message(FATAL_ERROR "${PROGRAM} ${OPTION}: exit ${code}, want ${CODE}\nstdout: ${out}\nstderr: ${err}")
endif()
if(STREAM STREQUAL "out")
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} ${OPTION}: printed [${out}], want [${expected}]\nstderr: ${err}")
  endif()
else()
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} ${OPTION}: standard error lacks [${expected}]:\n${err}")
  endif()
endif()
