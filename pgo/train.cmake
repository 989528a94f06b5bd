# Runs the training programs with the instrumented command, which leaves
# its counts in PROFILE_DIR for the core's real build.
#
# -DTRAIN_EXE=... -DPROFILE_DIR=... -DPROGRAMS=a|b|... -DSTAMP=...

# Counts from an earlier build of other code would not match.
file(GLOB old_profiles "${PROFILE_DIR}/*.gcda")
if(old_profiles)
  file(REMOVE ${old_profiles})
endif()

string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  # Programs that read input get none; what they print does not matter.
  execute_process(COMMAND ${TRAIN_EXE} ${program}
                  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET)
endforeach()

file(GLOB profiles "${PROFILE_DIR}/*.gcda")
if(NOT profiles)
  message(FATAL_ERROR "the training run left no profile in ${PROFILE_DIR}")
endif()
file(TOUCH ${STAMP})
