# Installing Nubra and packaging it for Debian.
#
# `cmake --install` puts the libraries and component files in lib/, the public
# headers in include/nubra/ (included as "platform/ado/Recordset.h",
# "common/ECUse_sql.h" ...), the tools in bin/, the package configuration in
# lib/cmake/Nubra/, manual pages in share/man/, each package's copyright and
# changelog in share/doc/<package>/, so that a host project writes
#     find_package(Nubra REQUIRED)
#     target_link_libraries(app PRIVATE Nubra::nubra)
# The default settings files ("<app>.defaults.ini", "<app>.secrets.ini") go
# where the settings facility looks for them (platform/os/DefaultsFolder.h):
# /etc/nubra when the prefix is /usr (the Debian packages; there they are
# conffiles), else beside the libraries in <prefix>/lib.
# CPack makes one Debian package per part (`cpack -G DEB` in the build folder).
# A part is declared with one call of nubra_package (see below); parts whose
# targets are not built are left out. Maintainer scripts of a package are the
# files packaging/debian/<package>.<script> (postinst, prerm, postrm, triggers).

# Libraries go to lib/ whatever the platform's multiarch folder, so that a
# program in bin/ finds them in ../lib.
set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "folder for libraries, below the prefix")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NUBRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/nubra)
set(NUBRA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Nubra)
# The shared libraries' interface version: libnubra.so.0, in the package libnubra0.
set(NUBRA_SOVERSION 0)
set(NUBRA_MAINTAINER "Nubra maintainers <maintainers@nubra.example>"
    CACHE STRING "Maintainer field of the Debian packages")
# The Debian revision of the packages: version 0.1.0-1.
set(NUBRA_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages")
set(NUBRA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# nubra_package(NAME DESCRIPTION summary [DETAILS text] [PACKAGE name]
#               [TARGETS target...] [HEADERS folder...] [SETTINGS app...]
#               [MANPAGES page...] [DEPENDS part...] [DEBIAN_DEPENDS package...]
#               [REPLACES package...] [DESTINATION folder])
#
# Declares the part NAME (one Debian package, PACKAGE or "nubra-NAME") and
# installs into it: libraries (exported as Nubra::<target> for find_package,
# versioned with NUBRA_SOVERSION; their development link libX.so goes to the
# part "dev"), programs (to bin/), component files (module libraries, to
# DESTINATION or lib/), the headers of the source folders in HEADERS, the
# default settings files of the apps in SETTINGS (see nubra_install_defaults),
# and the manual pages packaging/man/<page> ("nubra-com.1"). Targets that are
# not built are skipped; a part with nothing left is not packaged. DEPENDS names
# the parts this one needs, DEBIAN_DEPENDS Debian packages it needs beyond the
# libraries its files link (which are found). REPLACES names older packages
# ("nubra (<< 0.1.0-1)") whose files this one took over (Breaks and Replaces).
# DETAILS is the package's long description (wrapped by nubra_wrap).
function(nubra_package name)
  cmake_parse_arguments(arg "" "DESCRIPTION;DETAILS;DESTINATION;PACKAGE"
                        "TARGETS;HEADERS;SETTINGS;MANPAGES;DEPENDS;DEBIAN_DEPENDS;REPLACES" ${ARGN})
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
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN" VERSION ${PROJECT_VERSION}
                                                 SOVERSION ${NUBRA_SOVERSION})
      install(TARGETS ${target} EXPORT NubraTargets
              LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name}
                      NAMELINK_COMPONENT dev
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
  foreach(app IN LISTS arg_SETTINGS)
    if(EXISTS ${CMAKE_SOURCE_DIR}/config/${app}.defaults.ini)
      set(installs TRUE)
    endif()
  endforeach()
  if(NOT installs)
    return()
  endif()
  foreach(app IN LISTS arg_SETTINGS)
    nubra_install_defaults(${name} ${app})
  endforeach()
  foreach(page IN LISTS arg_MANPAGES)
    nubra_install_manpage(${name} ${page})
  endforeach()
  if(arg_PACKAGE)
    set(package ${arg_PACKAGE})
  else()
    set(package nubra-${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY NUBRA_PACKAGES ${name})
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_NAME "${package}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DESCRIPTION "${arg_DESCRIPTION}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DETAILS "${arg_DETAILS}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DEPENDS "${arg_DEPENDS}")
  string(REPLACE ";" ", " debian "${arg_DEBIAN_DEPENDS}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_DEBIAN_DEPENDS "${debian}")
  string(REPLACE ";" ", " replaces "${arg_REPLACES}")
  set_property(GLOBAL PROPERTY NUBRA_PACKAGE_${name}_REPLACES "${replaces}")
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

# Installs FILE into PART: into the folder SYSTEM when the prefix is /usr (the
# packages; SYSTEM is absolute, "/etc/nubra"), else into <prefix>/RELATIVE,
# with the permissions MODE (a list, as for install(FILES PERMISSIONS)), or
# PACKAGED_MODE when CPack makes the packages. The folder is chosen when
# installing, since the prefix is known only then. FILE becomes a conffile of
# the package.
function(nubra_install_by_prefix part file system relative mode packaged_mode)
  get_filename_component(name ${file} NAME)
  string(REPLACE ";" " " mode "${mode}")
  string(REPLACE ";" " " packaged_mode "${packaged_mode}")
  install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  set(_nubra_dir \"${system}\")
else()
  set(_nubra_dir \"\${CMAKE_INSTALL_PREFIX}/${relative}\")
endif()
if(DEFINED ENV{NUBRA_PACKAGING})
  set(_nubra_mode ${packaged_mode})
else()
  set(_nubra_mode ${mode})
endif()
file(INSTALL DESTINATION \"\${_nubra_dir}\" TYPE FILE PERMISSIONS \${_nubra_mode}
     FILES \"${file}\")"
          COMPONENT ${part})
  set_property(GLOBAL APPEND PROPERTY NUBRA_PACKAGE_${part}_CONFFILES ${system}/${name})
endfunction()

# Installs the default settings files of APP into PART where the settings
# facility looks for them (DefaultsFolderOf): /etc/nubra for the prefix /usr,
# else <prefix>/lib. config/<APP>.defaults.ini is readable by everyone;
# config/<APP>.secrets.ini (its default secrets) readable and writable by its
# owner only (the settings facility refuses a secret from a file others may
# read, and skips a secrets file it may not read). A file that does not exist
# is skipped. The package holds the secrets file with mode 644 like every
# file, and its maintainer scripts give it mode 600 through dpkg-statoverride
# (packaging/debian/secrets.preinst.in).
function(nubra_install_defaults part app)
  set(defaults ${CMAKE_SOURCE_DIR}/config/${app}.defaults.ini)
  set(secrets ${CMAKE_SOURCE_DIR}/config/${app}.secrets.ini)
  set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(EXISTS ${defaults})
    nubra_install_by_prefix(${part} ${defaults} /etc/nubra ${CMAKE_INSTALL_LIBDIR}
                            "${readable}" "${readable}")
  endif()
  if(EXISTS ${secrets})
    nubra_install_by_prefix(${part} ${secrets} /etc/nubra ${CMAKE_INSTALL_LIBDIR}
                            "OWNER_READ;OWNER_WRITE" "${readable}")
    set_property(GLOBAL APPEND PROPERTY NUBRA_PACKAGE_${part}_SECRETS
                 /etc/nubra/${app}.secrets.ini)
  endif()
  set_property(GLOBAL APPEND PROPERTY NUBRA_INSTALLED_DEFAULTS ${app})
endfunction()

# Installs FILE into PART, in the folder SUBDIR of the system's configuration:
# /etc/SUBDIR when the prefix is /usr (the packages), else <prefix>/etc/SUBDIR;
# readable by everyone, a conffile of the package.
function(nubra_install_conffile part file subdir)
  set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  nubra_install_by_prefix(${part} ${file} /etc/${subdir} etc/${subdir} "${readable}"
                          "${readable}")
endfunction()

# Installs packaging/man/PAGE ("nubra-com.1") into PART, compressed, in
# share/man/man<section>/.
function(nubra_install_manpage part page)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(out ${CMAKE_BINARY_DIR}/packaging/man/${page}.gz)
  nubra_gzip(${NUBRA_PACKAGING_DIR}/man/${page} ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${part})
endfunction()

# Compresses SOURCE into OUTPUT at build time, the way Debian wants (gzip -9n:
# no name or time stamp, so that the package is reproducible).
function(nubra_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND gzip -9nc ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER ${output} id)
  add_custom_target(gzip_${id} ALL DEPENDS ${output})
endfunction()

# Word-wraps TEXT into lines of at most 72 characters, for a package's long
# description (CPack writes its lines as they are). TEXT holds no semicolon or
# double quote.
function(nubra_wrap out text)
  string(REGEX REPLACE "[ \t\n]+" ";" words "${text}")
  set(lines)
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 72)
      list(APPEND lines "${line}")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  list(APPEND lines "${line}")
  list(JOIN lines "\n" wrapped)
  set(${out} "${wrapped}" PARENT_SCOPE)
endfunction()

# The Debian control files of part PART (package PACKAGE) into OUT, for
# CPACK_DEBIAN_<PART>_PACKAGE_CONTROL_EXTRA: its conffiles, the maintainer
# scripts packaging/debian/<PACKAGE>.<script>, and for a part with a secrets
# file a preinst and postinst that make the file owner-only and a postrm that
# forgets that on purge (packaging/debian/secrets.*.in).
function(nubra_debian_control part package out)
  set(dir ${CMAKE_BINARY_DIR}/packaging/debian/${package})
  set(files)
  get_property(conffiles GLOBAL PROPERTY NUBRA_PACKAGE_${part}_CONFFILES)
  if(conffiles)
    list(JOIN conffiles "\n" text)
    file(WRITE ${dir}/conffiles "${text}\n")
    list(APPEND files ${dir}/conffiles)
  endif()
  get_property(secrets GLOBAL PROPERTY NUBRA_PACKAGE_${part}_SECRETS)
  foreach(script preinst postinst prerm postrm triggers)
    set(source ${NUBRA_PACKAGING_DIR}/debian/${package}.${script})
    if(secrets AND NOT script MATCHES "prerm|triggers")
      if(EXISTS ${source})
        message(FATAL_ERROR "${source}: a package with a secrets file has a generated ${script}")
      endif()
      list(JOIN secrets " " NUBRA_SECRETS_FILES)
      configure_file(${NUBRA_PACKAGING_DIR}/debian/secrets.${script}.in ${dir}/${script} @ONLY)
      list(APPEND files ${dir}/${script})
    elseif(EXISTS ${source})
      configure_file(${source} ${dir}/${script} COPYONLY)
      list(APPEND files ${dir}/${script})
    endif()
  endforeach()
  # CPack writes a postinst and postrm calling ldconfig for a package with
  # libraries in /usr/lib unless the package has its own; the ldconfig trigger
  # (packaging/debian/<package>.triggers) does that work, so a library package
  # names scripts that do not exist, which CPack leaves out.
  set(triggers ${NUBRA_PACKAGING_DIR}/debian/${package}.triggers)
  if(EXISTS ${triggers})
    file(READ ${triggers} text)
    if(text MATCHES "ldconfig")
      foreach(script postinst postrm)
        if(NOT EXISTS ${NUBRA_PACKAGING_DIR}/debian/${package}.${script})
          list(APPEND files ${dir}/none/${script})
        endif()
      endforeach()
    endif()
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# After every part is declared: the default settings files of the apps no
# part claimed (an app is named by its config/<app>.defaults.ini; into the
# package "nubra"), each package's copyright and changelog, the package
# configuration for find_package(Nubra), and CPack.
macro(nubra_finish_packaging)
  file(GLOB _nubra_defaults CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/*.defaults.ini)
  get_property(_nubra_claimed GLOBAL PROPERTY NUBRA_INSTALLED_DEFAULTS)
  foreach(_file IN LISTS _nubra_defaults)
    get_filename_component(_name ${_file} NAME)
    string(REGEX REPLACE "\\.defaults\\.ini$" "" _app ${_name})
    if(NOT _app IN_LIST _nubra_claimed)
      nubra_install_defaults(settings ${_app})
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

  set(_nubra_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
  nubra_gzip(${NUBRA_PACKAGING_DIR}/debian/changelog ${_nubra_changelog})

  set(CPACK_PACKAGE_NAME nubra)
  set(CPACK_PACKAGE_VENDOR "Nubra developers")
  set(CPACK_PACKAGE_CONTACT "${NUBRA_MAINTAINER}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  # The settings files' install code asks for the package's modes.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/CPackNubra.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{NUBRA_PACKAGING} 1)\n")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${NUBRA_DEBIAN_REVISION})
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  # Maintainer scripts 755, the other control files 644, as dpkg expects.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  get_property(_nubra_packages GLOBAL PROPERTY NUBRA_PACKAGES)
  set(CPACK_COMPONENTS_ALL ${_nubra_packages})
  foreach(_part IN LISTS _nubra_packages)
    get_property(_package GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_NAME)
    get_property(_description GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DESCRIPTION)
    get_property(_details GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DETAILS)
    get_property(_depends GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DEPENDS)
    get_property(_debian GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_DEBIAN_DEPENDS)
    string(TOUPPER ${_part} _upper)
    set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_package})
    if(_package MATCHES "^lib")
      set(CPACK_DEBIAN_${_upper}_PACKAGE_SECTION libs)
    elseif(_package MATCHES "-dev$")
      set(CPACK_DEBIAN_${_upper}_PACKAGE_SECTION libdevel)
    endif()
    # The first line is the synopsis, the rest the long description.
    nubra_wrap(_details "${_details}")
    set(CPACK_DEBIAN_${_upper}_DESCRIPTION "${_description}\n${_details}")
    set(CPACK_COMPONENT_${_upper}_DESCRIPTION "${_description}")
    set(CPACK_COMPONENT_${_upper}_DEPENDS ${_depends})
    set(CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS "${_debian}")
    get_property(_replaces GLOBAL PROPERTY NUBRA_PACKAGE_${_part}_REPLACES)
    if(_replaces)
      set(CPACK_DEBIAN_${_upper}_PACKAGE_BREAKS "${_replaces}")
      set(CPACK_DEBIAN_${_upper}_PACKAGE_REPLACES "${_replaces}")
    endif()
    install(FILES ${NUBRA_PACKAGING_DIR}/debian/copyright ${_nubra_changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_part})
    # These packages are made for sites, not uploaded to Debian: there is no
    # bug asking for them that their first changelog entry could close.
    set(_overrides ${CMAKE_BINARY_DIR}/packaging/lintian/${_package})
    file(WRITE ${_overrides} "# Not uploaded to Debian: no bug to close.\n"
               "${_package}: initial-upload-closes-no-bugs\n")
    install(FILES ${_overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            COMPONENT ${_part})
    nubra_debian_control(${_part} ${_package} _control)
    set(CPACK_DEBIAN_${_upper}_PACKAGE_CONTROL_EXTRA ${_control})
  endforeach()
  include(CPack)
endmacro()
