# Remote activation: the gRPC service is generated at build time from
# remote.proto and compiled into the platform library (the client behind
# CreateObject), for the component server to use too.
include(${CMAKE_SOURCE_DIR}/cmake/NubraGrpc.cmake)
nubra_grpc_generate(${CMAKE_CURRENT_LIST_DIR}/remote.proto NUBRA_REMOTE_GENERATED)
target_sources(nubra_platform PRIVATE ${NUBRA_REMOTE_GENERATED})
target_include_directories(nubra_platform PRIVATE ${CMAKE_BINARY_DIR}/generated)
# The TLS library checks the certificate and key files before gRPC sees them.
find_package(OpenSSL REQUIRED)
target_link_libraries(nubra_platform PRIVATE gRPC::grpc++ protobuf::libprotobuf OpenSSL::Crypto)
# What speaks the protocol beside the platform (the component server, its tests,
# the benchmark): the generated headers and the gRPC libraries. Users of the
# platform library alone never need gRPC.
add_library(nubra_remote_protocol INTERFACE)
target_include_directories(nubra_remote_protocol INTERFACE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(nubra_remote_protocol INTERFACE nubra_platform gRPC::grpc++
                      protobuf::libprotobuf)
# Automation sits below ado: none of its files may include an ado header.
add_test(NAME platform_automation_includes_no_ado
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_SOURCE_DIR}/platform/automation
                 -P ${CMAKE_CURRENT_LIST_DIR}/NoAdoIncludes.cmake)
