# Plays SCENARIO headless three times (one worker thread twice, then four) on
# fresh data directories under DATA and checks that every run printed the same
# state digest.
set(digests "")
foreach(run 1a 1b 4)
  string(SUBSTRING ${run} 0 1 threads)
  file(REMOVE_RECURSE ${DATA}/${run})
  execute_process(COMMAND ${GAME} --headless --threads ${threads} --data-dir ${DATA}/${run} --scenario ${SCENARIO}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${run} exited with ${status}:\n${out}\n${err}")
  endif()
  string(REGEX MATCHALL "digest [0-9a-f]+" found "${out}")
  if(NOT found)
    message(FATAL_ERROR "run ${run} printed no digest:\n${out}")
  endif()
  message(STATUS "run ${run} (${threads} threads): ${found}")
  if(digests AND NOT "${found}" STREQUAL "${digests}")
    message(FATAL_ERROR "run ${run} ended in another state: ${found}, not ${digests}")
  endif()
  set(digests "${found}")
endforeach()
