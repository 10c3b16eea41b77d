# Installs the build into a prefix that already holds other programs' files, as ~/.local does,
# and checks the layout that the update facility relies on.
file(REMOVE_RECURSE ${PREFIX})
file(WRITE ${PREFIX}/bin/other-tool "other\n")
file(WRITE ${PREFIX}/share/other/data.txt "other\n")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path lib/pilloscope/bin/pilloscope lib/pilloscope/.pilloscope-folder
             share/applications/pilloscope.desktop
             share/icons/hicolor/32x32/apps/pilloscope.png
             share/icons/hicolor/128x128/apps/pilloscope.png
             share/icons/hicolor/256x256/apps/pilloscope.png bin/other-tool share/other/data.txt)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "the prefix lacks ${path}")
    endif()
endforeach()
if(EXISTS ${PREFIX}/.pilloscope-folder OR EXISTS ${PREFIX}/.pilloscope-installed)
    message(FATAL_ERROR "the prefix itself is marked as the program's folder")
endif()
if(NOT IS_SYMLINK ${PREFIX}/bin/pilloscope)
    message(FATAL_ERROR "${PREFIX}/bin/pilloscope is not a link")
endif()
file(READ_SYMLINK ${PREFIX}/bin/pilloscope target)
if(NOT target STREQUAL "../lib/pilloscope/bin/pilloscope")
    message(FATAL_ERROR "${PREFIX}/bin/pilloscope leads to ${target}, not relatively to the program")
endif()
file(READ ${PREFIX}/share/applications/pilloscope.desktop entry)
if(NOT entry MATCHES "\nExec=${PREFIX}/bin/pilloscope\n")
    message(FATAL_ERROR "the desktop entry does not start the installed program:\n${entry}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "install layout: 1 passed, 0 failed")
