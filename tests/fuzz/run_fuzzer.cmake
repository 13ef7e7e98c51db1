# Runs one libFuzzer target for a bounded time on a fresh working corpus grown from its seeds.
# -D FUZZER (the program), SEEDS (the seed folder), WORK (a folder of its own), SECONDS.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=2048 -malloc_limit_mb=1024
          -timeout=10 -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/leak-* ${WORK}/oom-* ${WORK}/timeout-* ${WORK}/slow-unit-*)
  message(FATAL_ERROR "${FUZZER} found a failing input (exit ${status}): ${found}")
endif()
