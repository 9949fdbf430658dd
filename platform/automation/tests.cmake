# The automation tests load a real in-process server through the registry.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/testserver ${CMAKE_BINARY_DIR}/platform/automation/testserver)
add_dependencies(${TEST_TARGET} nubra_testserver)
target_compile_definitions(${TEST_TARGET} PRIVATE
  NUBRA_TESTSERVER_PATH="$<TARGET_FILE:nubra_testserver>")
target_link_libraries(${TEST_TARGET} PRIVATE ${CMAKE_DL_LIBS})
# The remote tests read the protocol messages.
if(TARGET nubra_remote_protocol)
  target_link_libraries(${TEST_TARGET} PRIVATE nubra_remote_protocol)
endif()
