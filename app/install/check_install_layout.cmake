# Installs the build into a fresh folder and checks the layout the update facility relies on.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/pilloscope .pilloscope-installed share/applications/pilloscope.desktop
             share/icons/hicolor/32x32/apps/pilloscope.png
             share/icons/hicolor/128x128/apps/pilloscope.png
             share/icons/hicolor/256x256/apps/pilloscope.png)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "the installed folder lacks ${path}")
    endif()
endforeach()
file(READ ${PREFIX}/share/applications/pilloscope.desktop entry)
if(NOT entry MATCHES "\nExec=${PREFIX}/bin/pilloscope\n")
    message(FATAL_ERROR "the desktop entry does not start the installed program:\n${entry}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "install layout: 1 passed, 0 failed")
