# Remote activation: the gRPC service is generated at build time from
# remote.proto with protoc and grpc_cpp_plugin, and compiled into the platform
# library (the client behind CreateObject) for the component server to use too.
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(NUBRA_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

set(_remote_proto ${CMAKE_CURRENT_LIST_DIR}/remote.proto)
set(_remote_gen ${CMAKE_BINARY_DIR}/generated)
set(_remote_out ${_remote_gen}/platform/automation/remote)
set(NUBRA_REMOTE_GENERATED
    ${_remote_out}/remote.pb.cc ${_remote_out}/remote.pb.h
    ${_remote_out}/remote.grpc.pb.cc ${_remote_out}/remote.grpc.pb.h)
add_custom_command(
  OUTPUT ${NUBRA_REMOTE_GENERATED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_remote_out}
  COMMAND protobuf::protoc --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=${_remote_gen}
          --grpc_out=${_remote_gen} --plugin=protoc-gen-grpc=${NUBRA_GRPC_CPP_PLUGIN}
          ${_remote_proto}
  DEPENDS ${_remote_proto}
  COMMENT "Generating the remote activation service")

target_sources(nubra_platform PRIVATE ${NUBRA_REMOTE_GENERATED})
# Generated code is no code of ours: its warnings are not ours to fix.
set_source_files_properties(${_remote_out}/remote.pb.cc ${_remote_out}/remote.grpc.pb.cc
                            PROPERTIES COMPILE_OPTIONS "-Wno-error;-w")
target_include_directories(nubra_platform PUBLIC $<BUILD_INTERFACE:${_remote_gen}>)
target_link_libraries(nubra_platform PUBLIC gRPC::grpc++ protobuf::libprotobuf)
