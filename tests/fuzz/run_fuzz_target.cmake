# Runs one fuzz target for SECONDS seconds on a fresh copy of its seeds; fails when it stops
# on anything but the time running out.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}" "${ARTIFACTS}")
file(COPY "${SEEDS}/" DESTINATION "${SCRATCH}")

execute_process(COMMAND "${TARGET}" "${SCRATCH}" -max_total_time=${SECONDS} -timeout=25
                        -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} stopped with ${result}; the input that did it is in ${ARTIFACTS}")
endif()
