# The upload tests register the recording stand-in of the EC server components
# and create it by ProgID.
add_dependencies(${TEST_TARGET} nubra_recorder)
target_compile_definitions(${TEST_TARGET} PRIVATE
  NUBRA_RECORDER_PATH="$<TARGET_FILE:nubra_recorder>")
