# gRPC code generation from .proto files with protoc and grpc_cpp_plugin (the
# Debian packages protobuf-compiler and protobuf-compiler-grpc).
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(NUBRA_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)

# nubra_grpc_generate(PROTO OUT_SOURCES): generates the message and service code
# of PROTO (a path under the source tree) into <build>/generated/<its folder>,
# where "#include "<its folder>/<name>.grpc.pb.h"" finds it once
# <build>/generated is an include folder. OUT_SOURCES receives the files.
function(nubra_grpc_generate proto out_sources)
  set(gen ${CMAKE_BINARY_DIR}/generated)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${proto})
  get_filename_component(rel_dir ${rel} DIRECTORY)
  get_filename_component(name ${proto} NAME_WE)
  set(out ${gen}/${rel_dir})
  set(files ${out}/${name}.pb.cc ${out}/${name}.pb.h ${out}/${name}.grpc.pb.cc
            ${out}/${name}.grpc.pb.h)
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND protobuf::protoc --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=${gen} --grpc_out=${gen}
            --plugin=protoc-gen-grpc=${NUBRA_GRPC_CPP_PLUGIN} ${proto}
    DEPENDS ${proto}
    COMMENT "Generating the gRPC code of ${rel}")
  # Generated code is no code of ours: its warnings are not ours to fix.
  set_source_files_properties(${out}/${name}.pb.cc ${out}/${name}.grpc.pb.cc
                              PROPERTIES COMPILE_OPTIONS "-w")
  set(${out_sources} ${files} PARENT_SCOPE)
endfunction()
