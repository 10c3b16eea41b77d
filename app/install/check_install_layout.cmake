# Installs the build into a prefix that already holds other programs' files, as ~/.local does,
# and checks the layout that the update facility relies on, and that the desktop entry is clean
# and starts the program. The prefixes' names hold characters that a desktop entry must quote
# or escape (a backslash cannot be tried: CMake reads it as a folder separator).
foreach(tool desktop-file-validate gio)
    find_program(${tool}_program ${tool})
    if(NOT ${tool}_program)
        message(FATAL_ERROR "${tool} is missing: run scripts/deps.sh test")
    endif()
endforeach()
set(work ${PREFIX})
file(REMOVE_RECURSE ${work})

# Installs into `PREFIX` and checks it; with `launch`, also starts the program through the
# desktop entry.
function(check_prefix PREFIX launch)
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
                 share/icons/hicolor/256x256/apps/pilloscope.png
                 bin/other-tool share/other/data.txt)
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
        message(FATAL_ERROR
                "${PREFIX}/bin/pilloscope leads to ${target}, not relatively to the program")
    endif()
    set(entry_file "${PREFIX}/share/applications/pilloscope.desktop")
    file(READ "${entry_file}" entry)
    if(NOT entry MATCHES "\nCategories=Development;\n")
        message(FATAL_ERROR "the desktop entry names other categories than Development:\n${entry}")
    endif()
    execute_process(COMMAND ${desktop-file-validate_program} "${entry_file}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0 OR NOT report STREQUAL "")
        message(FATAL_ERROR "the desktop entry is not clean:\n${report}")
    endif()
    if(NOT launch)
        return()
    endif()
    # GLib loads an entry only when its TryExec and the program that Exec names are there, and
    # succeeds only when it could start that program. Without a display the program ends at once.
    file(MAKE_DIRECTORY "${work}/home" "${work}/run")
    file(CHMOD "${work}/run" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                            "HOME=${work}/home" "XDG_RUNTIME_DIR=${work}/run"
                            ${gio_program} launch "${entry_file}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE report)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the desktop entry starts nothing: ${report}\n${entry}")
    endif()
endfunction()

check_prefix("${work}/My Programs $HOME \"q\" it's & `t` (1) #~" YES)
# GLib cannot start a program whose path holds a %, however the entry writes it (it looks for
# the program before it undoes the %%), so here only the entry's form is checked.
check_prefix("${work}/100% ready" NO)
file(REMOVE_RECURSE ${work})
message(STATUS "install layout: 1 passed, 0 failed")
