# Helpers shared by the project's CMake files.

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(nubra_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Collects the sources of FOLDER into OUT_SOURCES and its tests into OUT_TESTS,
# leaving out whatever matches NUBRA_EXCLUDE_REGEX. Tests are *_test.cpp; fuzz
# targets (*_fuzz.cpp) and programs in subfolders with their own CMakeLists.txt
# are not sources of the library.
function(nubra_collect folder out_sources out_tests)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${folder}/*.cpp ${folder}/*.h)
  set(sources)
  set(tests)
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel ${folder} ${f})
    get_filename_component(reldir ${rel} DIRECTORY)
    if(reldir AND EXISTS ${folder}/${reldir}/CMakeLists.txt)
      continue()
    endif()
    if(NUBRA_EXCLUDE_REGEX AND f MATCHES "${NUBRA_EXCLUDE_REGEX}")
      continue()
    endif()
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()
  set(${out_sources} ${sources} PARENT_SCOPE)
  set(${out_tests} ${tests} PARENT_SCOPE)
endfunction()

# One GoogleTest program for the tests of a folder. A folder may add its own
# dependencies and definitions in tests.cmake, which sees TEST_TARGET. Tests run
# offscreen and with the texts as the code writes them (UI/Language C), whatever
# the developer's locale; a test of another language chooses it itself.
function(nubra_add_tests name folder tests)
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARGN} nubra_testing GTest::gtest GTest::gmock GTest::gtest_main)
  set(TEST_TARGET ${name})
  if(EXISTS ${folder}/tests.cmake)
    include(${folder}/tests.cmake)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen
    ENVIRONMENT_MODIFICATION NUBRA_UI_LANGUAGE=set:C TIMEOUT 600)
endfunction()
