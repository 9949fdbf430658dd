# nubra_fuzz_target(NAME SOURCE...): a libFuzzer program NAME built from the
# sources and linked with the platform library.
#
# The whole build (the platform library too) must carry AddressSanitizer and
# UndefinedBehaviorSanitizer without recovery, so that a fault anywhere an input
# reaches ends the run and keeps the input; scripts/fuzz.sh configures it so.
include_guard(GLOBAL)

foreach(_sanitizer address undefined)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*${_sanitizer}")
    message(FATAL_ERROR "The fuzz targets need -fsanitize=${_sanitizer} in CMAKE_CXX_FLAGS; "
                        "build and run them with scripts/fuzz.sh")
  endif()
endforeach()
if(NOT CMAKE_CXX_FLAGS MATCHES "-fno-sanitize-recover=[^ ]*undefined")
  message(FATAL_ERROR "The fuzz targets need -fno-sanitize-recover=undefined in CMAKE_CXX_FLAGS, "
                      "so that undefined behaviour ends the run; build them with scripts/fuzz.sh")
endif()

function(nubra_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE nubra_platform)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
