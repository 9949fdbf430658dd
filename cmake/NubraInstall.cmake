# Installing Nubra and packaging it for Debian.
#
# `cmake --install` puts the libraries and component files in lib/, the public
# headers in include/nubra/ (included as "platform/ado/Recordset.h",
# "common/ECUse_sql.h" ...), the tools in bin/, the default settings files
# ("<app>.defaults.ini", "<app>.secrets.ini") beside the platform library, and the package
# configuration in lib/cmake/Nubra/, so that a host project writes
#     find_package(Nubra REQUIRED)
#     target_link_libraries(app PRIVATE Nubra::nubra)
# CPack makes one Debian package per part (`cpack -G DEB` in the build folder).
# A part is declared with one call of nubra_package (see below); parts whose
# targets are not built are left out.

# Libraries go to lib/ whatever the platform's multiarch folder, so that a
# program in bin/ finds them in ../lib.
set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "folder for libraries, below the prefix")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NUBRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/nubra)
set(NUBRA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Nubra)

# nubra_package(NAME DESCRIPTION text [TARGETS target...] [HEADERS folder...]
#               [SETTINGS app...] [DEPENDS part...] [DEBIAN_DEPENDS package...]
#               [DESTINATION folder])
#
# Declares the part NAME (one Debian package, "nubra-NAME" or "nubra" for the
# part "library") and installs into it: libraries (exported as Nubra::<target>
# for find_package), programs (to bin/), component files (module libraries,
# to DESTINATION or lib/), the headers of the source folders in HEADERS, and
# the default settings files of the apps in SETTINGS (see nubra_install_defaults).
# Targets that are not built are skipped; a part with nothing left is not
# packaged. DEPENDS names the parts this one needs, DEBIAN_DEPENDS Debian
# packages it needs beyond the libraries its files link (which are found).
function(nubra_package name)
  cmake_parse_arguments(arg "" "DESCRIPTION;DESTINATION"
                        "TARGETS;HEADERS;SETTINGS;DEPENDS;DEBIAN_DEPENDS" ${ARGN})
  set(installs FALSE)
  foreach(target IN LISTS arg_TARGETS)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(installs TRUE)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
      install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${name})
    elseif(type STREQUAL "SHARED_LIBRARY" AND NOT arg_DESTINATION)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${target} EXPORT NubraTargets
              LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name}
              INCLUDES DESTINATION ${NUBRA_INSTALL_INCLUDEDIR})
      set_property(GLOBAL APPEND PROPERTY NUBRA_EXPORTED_TARGETS ${target})
    else()
      # A component file loaded by path: not linked against, so not exported.
      if(arg_DESTINATION)
        set(dest ${arg_DESTINATION})
      else()
        set(dest ${CMAKE_INSTALL_LIBDIR})
      endif()
      file(RELATIVE_PATH up /${dest} /${CMAKE_INSTALL_LIBDIR})
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${up}")
      install(TARGETS ${target} LIBRARY DESTINATION ${dest} COMPONENT ${name})
    endif()
  endforeach()
  foreach(folder IN LISTS arg_HEADERS)
    nubra_install_headers(${name} ${folder})
    set(installs TRUE)
  endforeach()
  if(NOT installs)
    return()
  endif()
  foreach(app IN LISTS arg_SETTINGS)
    nubra_install_defaults(${name} ${app})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY NUBRA_PACKAGES ${name})
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DESCRIPTION "${arg_DESCRIPTION}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DEPENDS "${arg_DEPENDS}")
  string(REPLACE ";" ", " debian "${arg_DEBIAN_DEPENDS}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DEBIAN_DEPENDS "${debian}")
endfunction()

# Installs the headers of FOLDER (relative to the source root) below
# include/nubra/, keeping their relative paths. Test headers, private
# "_internal" headers, folders that build a program of their own (tests,
# test servers) and folders of a .proto (their headers need generated code that
# is not installed) stay out.
function(nubra_install_headers part folder)
  set(root ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE headers RELATIVE ${CMAKE_SOURCE_DIR} ${root}/*.h)
  foreach(h IN LISTS headers)
    get_filename_component(dir ${h} DIRECTORY)
    if(h MATCHES "(_test|_internal)\\.h$" OR (NUBRA_EXCLUDE_REGEX AND h MATCHES "${NUBRA_EXCLUDE_REGEX}"))
      continue()
    endif()
    file(GLOB protos ${CMAKE_SOURCE_DIR}/${dir}/*.proto)
    if(protos)
      continue()
    endif()
    set(own_program FALSE)
    set(d ${dir})
    while(NOT d STREQUAL folder AND NOT d STREQUAL "")
      if(EXISTS ${CMAKE_SOURCE_DIR}/${d}/CMakeLists.txt OR d MATCHES "(^|/)tests?$")
        set(own_program TRUE)
      endif()
      get_filename_component(d ${d} DIRECTORY)
    endwhile()
    if(NOT own_program)
      install(FILES ${CMAKE_SOURCE_DIR}/${h} DESTINATION ${NUBRA_INSTALL_INCLUDEDIR}/${dir}
              COMPONENT ${part})
    endif()
  endforeach()
endfunction()

# Installs the default settings files of APP into PART, beside the platform
# library: config/<APP>.defaults.ini readable by everyone, and
# config/<APP>.secrets.ini (its default secrets) readable and writable by its
# owner only (the settings facility refuses a secret from a file others may
# read, and skips a secrets file it may not read). A file that does not exist
# is skipped.
function(nubra_install_defaults part app)
  set(defaults ${CMAKE_SOURCE_DIR}/config/${app}.defaults.ini)
  set(secrets ${CMAKE_SOURCE_DIR}/config/${app}.secrets.ini)
  if(EXISTS ${defaults})
    install(FILES ${defaults} DESTINATION ${CMAKE_INSTALL_LIBDIR}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT ${part})
  endif()
  if(EXISTS ${secrets})
    install(FILES ${secrets} DESTINATION ${CMAKE_INSTALL_LIBDIR}
            PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT ${part})
  endif()
  set_property(GLOBAL APPEND PROPERTY NUBRA_INSTALLED_DEFAULTS ${app})
endfunction()

# After every part is declared: the default settings files of the apps no
# part claimed (an app is named by its config/<app>.defaults.ini; into the
# library's package), the package configuration for
# find_package(Nubra), and CPack.
macro(nubra_finish_packaging)
  file(GLOB _nubra_defaults CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/*.defaults.ini)
  get_property(_nubra_claimed GLOBAL PROPERTY NUBRA_INSTALLED_DEFAULTS)
  foreach(_file IN LISTS _nubra_defaults)
    get_filename_component(_name ${_file} NAME)
    string(REGEX REPLACE "\\.defaults\\.ini$" "" _app ${_name})
    if(NOT _app IN_LIST _nubra_claimed)
      nubra_install_defaults(library ${_app})
    endif()
  endforeach()

  get_property(_nubra_exported GLOBAL PROPERTY NUBRA_EXPORTED_TARGETS)
  if(_nubra_exported)
    install(EXPORT NubraTargets NAMESPACE Nubra:: DESTINATION ${NUBRA_INSTALL_CMAKEDIR}
            COMPONENT dev)
    configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/NubraConfig.cmake.in
                                  ${CMAKE_BINARY_DIR}/NubraConfig.cmake
                                  INSTALL_DESTINATION ${NUBRA_INSTALL_CMAKEDIR})
    write_basic_package_version_file(${CMAKE_BINARY_DIR}/NubraConfigVersion.cmake
                                     COMPATIBILITY SameMinorVersion)
    install(FILES ${CMAKE_BINARY_DIR}/NubraConfig.cmake ${CMAKE_BINARY_DIR}/NubraConfigVersion.cmake
            DESTINATION ${NUBRA_INSTALL_CMAKEDIR} COMPONENT dev)
  endif()

  set(CPACK_PACKAGE_NAME nubra)
  set(CPACK_PACKAGE_VENDOR "Nubra developers")
  set(CPACK_PACKAGE_CONTACT "Nubra developers <nubra@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "E-commerce add-in library for a desktop business application")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  get_property(_nubra_packages GLOBAL PROPERTY NUBRA_PACKAGES)
  set(CPACK_COMPONENTS_ALL ${_nubra_packages})
  foreach(_part IN LISTS _nubra_packages)
    get_property(_description GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DESCRIPTION)
    get_property(_depends GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DEPENDS)
    get_property(_debian GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DEBIAN_DEPENDS)
    string(TOUPPER ${_part} _upper)
    if(_part STREQUAL "library")
      set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME nubra)
    else()
      set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME nubra-${_part})
    endif()
    set(CPACK_COMPONENT_${_upper}_DESCRIPTION "${_description}")
    set(CPACK_COMPONENT_${_upper}_DEPENDS ${_depends})
    set(CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS "${_debian}")
  endforeach()
  include(CPack)
endmacro()
