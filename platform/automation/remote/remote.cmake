# Remote activation: the gRPC service is generated at build time from
# remote.proto and compiled into the platform library (the client behind
# CreateObject), for the component server to use too.
include(${CMAKE_SOURCE_DIR}/cmake/NubraGrpc.cmake)
nubra_grpc_generate(${CMAKE_CURRENT_LIST_DIR}/remote.proto NUBRA_REMOTE_GENERATED)
target_sources(nubra_platform PRIVATE ${NUBRA_REMOTE_GENERATED})
target_include_directories(nubra_platform PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)
target_link_libraries(nubra_platform PUBLIC gRPC::grpc++ protobuf::libprotobuf)
