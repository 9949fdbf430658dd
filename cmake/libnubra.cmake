# libnubra: the in-process server "Nubra", built from the system's four folders.
set(CMAKE_AUTOMOC ON)
set(system_folders component common listing gridbinder)

set(nubra_sources)
foreach(folder IN LISTS system_folders)
  nubra_collect(${CMAKE_SOURCE_DIR}/${folder} src tst)
  list(APPEND nubra_sources ${src})
  set(tests_${folder} ${tst})
endforeach()

add_library(nubra SHARED ${nubra_sources})
set_target_properties(nubra PROPERTIES OUTPUT_NAME nubra)
target_include_directories(nubra PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
target_link_libraries(nubra PUBLIC nubra_platform)

foreach(folder IN LISTS system_folders)
  nubra_add_tests(${folder}_tests ${CMAKE_SOURCE_DIR}/${folder} "${tests_${folder}}" nubra)
endforeach()

# The library's version record, read by deployments that compare component versions.
nubra_stamp_version(nubra ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
