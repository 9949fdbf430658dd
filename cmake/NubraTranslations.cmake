# Our translation catalogues: translations/nubra_<language>.ts in the source tree, compiled
# by lrelease into share/nubra/translations/nubra_<language>.qm in the build folder (where
# platform/os/Translations finds them beside lib/) and installed to the same place below the
# prefix. Both tools come from Debian's qt6-l10n-tools.
#
# `cmake --build <dir> --target nubra_update_translations` runs lupdate over the sources,
# adding texts newly marked with NUBRA_TR_NOOP / NUBRA_TR (platform/core/Translation.h) to
# every .ts file; a translator then fills them in.

find_program(NUBRA_LRELEASE lrelease HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}
             /usr/lib/qt6/bin NO_CACHE)
find_program(NUBRA_LUPDATE lupdate HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}
             /usr/lib/qt6/bin NO_CACHE)
if(NOT NUBRA_LRELEASE)
  message(FATAL_ERROR "lrelease not found: install qt6-l10n-tools (scripts/install-deps.sh)")
endif()

set(NUBRA_TRANSLATIONS_DIR ${CMAKE_BINARY_DIR}/share/nubra/translations)
file(GLOB nubra_ts_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/translations/*.ts)
set(nubra_qm_files)
foreach(ts IN LISTS nubra_ts_files)
  get_filename_component(name ${ts} NAME_WE)
  set(qm ${NUBRA_TRANSLATIONS_DIR}/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NUBRA_TRANSLATIONS_DIR}
    COMMAND ${NUBRA_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts} VERBATIM)
  list(APPEND nubra_qm_files ${qm})
endforeach()
add_custom_target(nubra_translations ALL DEPENDS ${nubra_qm_files})
# Into the package "nubra" beside the settings, not the library's package, whose files all
# carry its interface version.
install(FILES ${nubra_qm_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/nubra/translations
        COMPONENT settings)

if(NUBRA_LUPDATE)
  # The sources lupdate reads: the program's, not its tests (whose texts are no catalogue's).
  set(nubra_marked_sources)
  foreach(folder platform component common listing gridbinder host ecserver tools)
    file(GLOB_RECURSE found ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(APPEND nubra_marked_sources ${found})
  endforeach()
  list(FILTER nubra_marked_sources EXCLUDE REGEX "(_test\\.(cpp|h)|/testing/.*)$")
  list(JOIN nubra_marked_sources "\n" nubra_marked_list)
  file(WRITE ${CMAKE_BINARY_DIR}/nubra_translated_sources.lst "${nubra_marked_list}\n")
  add_custom_target(nubra_update_translations
    COMMAND ${NUBRA_LUPDATE} -silent -locations none -no-obsolete
            -tr-function-alias QT_TRANSLATE_NOOP+=NUBRA_TR_NOOP,translate+=NUBRA_TR
            @${CMAKE_BINARY_DIR}/nubra_translated_sources.lst -ts ${nubra_ts_files}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} VERBATIM)
endif()
