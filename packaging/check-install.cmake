# Installs the build tree into a scratch root and checks what a desktop and a packager expect:
# both programs in bin/ answering --version with the project's version, the menu entry, the
# icons, the man pages (French and English) and the English catalog in their places, the
# installed programs finding that catalog, and the window starting offscreen.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DVERSION=... -DWITH_GUI=ON|OFF -P check-install.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(expected bin/dravine-cli share/man/man1/dravine-cli.1 share/man/en/man1/dravine-cli.1
    share/locale/en/LC_MESSAGES/dravine.mo share/doc/dravine/README.md
    share/bash-completion/completions/dravine-cli)
set(programs dravine-cli)
if(WITH_GUI)
  list(APPEND programs dravine)
  list(APPEND expected bin/dravine share/man/man1/dravine.1 share/man/en/man1/dravine.1
       share/applications/dravine.desktop
       share/icons/hicolor/scalable/apps/dravine.svg)
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/dravine.png)
  endforeach()
endif()
foreach(f ${expected})
  if(NOT EXISTS ${STAGE}/usr/${f})
    message(FATAL_ERROR "not installed: usr/${f}")
  endif()
endforeach()

# The same version from both programs, the project's, without a display.
foreach(p ${programs})
  execute_process(COMMAND ${STAGE}/usr/bin/${p} --version OUTPUT_VARIABLE out RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${p} ${VERSION}")
    message(FATAL_ERROR "${p} --version gave '${out}' (exit ${rc}), not '${p} ${VERSION}'")
  endif()
endforeach()

# The version in the man pages, and a menu entry that starts the installed program.
foreach(page man1/dravine-cli.1 en/man1/dravine-cli.1)
  file(READ ${STAGE}/usr/share/man/${page} man)
  if(NOT man MATCHES "\"Dravine ${VERSION}\"")
    message(FATAL_ERROR "${page} does not carry version ${VERSION}")
  endif()
endforeach()
if(WITH_GUI)
  file(READ ${STAGE}/usr/share/applications/dravine.desktop entry)
  # Three plain checks: a list of these lines would split at their ';'.
  if(NOT entry MATCHES "\nExec=dravine %f\n" OR NOT entry MATCHES "\nIcon=dravine\n"
     OR NOT entry MATCHES "\nCategories=Utility;System;\n")
    message(FATAL_ERROR "dravine.desktop lacks its Exec, Icon or Categories line")
  endif()
endif()
# The installed dravine-cli finds the installed catalog: its report of a blank disk in English is
# not the French one (without the catalog, English falls back to French).
find_program(MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
if(MKFS_FAT)
  execute_process(COMMAND ${MKFS_FAT} -C ${STAGE}/blank.img 1440 OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkfs.fat could not make the blank disk (${rc})")
  endif()
  foreach(lang fr en)
    execute_process(COMMAND ${STAGE}/usr/bin/dravine-cli --lang ${lang} report ${STAGE}/blank.img
                    OUTPUT_VARIABLE report_${lang} ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR report_${lang} STREQUAL "")
      message(FATAL_ERROR "the installed dravine-cli --lang ${lang} report failed (exit ${rc})")
    endif()
  endforeach()
  if(report_en STREQUAL report_fr)
    message(FATAL_ERROR "the installed dravine-cli does not find its English catalog: ${report_en}")
  endif()
endif()
# The installed window starts headless and shows its start-up dialog (then the probe ends it).
if(WITH_GUI)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DRAVINE_STARTUP_PROBE=1 QT_QPA_PLATFORM=offscreen
                          ${STAGE}/usr/bin/dravine
                  OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "boîte de démarrage à [0-9.]+ ms")
    message(FATAL_ERROR "the installed dravine did not reach its start-up dialog (exit ${rc}): ${out}")
  endif()
endif()
file(REMOVE_RECURSE ${STAGE})
message(STATUS "installed layout and versions are right")
