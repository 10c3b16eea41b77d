# Writes the desktop entry; `cmake --install` runs this with CMAKE_INSTALL_PREFIX set. The
# prefix may hold any character that a folder name can (a blank, as in ~/My Programs, a quote,
# a dollar sign, a percent sign), so each value is escaped as its key's type asks, or a
# launcher would read another path and start nothing.

# A value of type string: a backslash and the characters that a line cannot hold are escaped,
# and a leading blank, which readers drop, becomes \s.
function(desktop_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(SUBSTRING "${text}" 0 1 first)
    if(first STREQUAL " ")
        string(SUBSTRING "${text}" 1 -1 rest)
        set(text "\\s${rest}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One argument of the Exec key, before the string escapes: in double quotes when it holds a
# reserved character, with ", `, $ and \ escaped inside them; and every % doubled, since
# launchers expand field codes before they undo the quoting.
function(desktop_exec_argument out argument)
    if(argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
        string(REPLACE "\\" "\\\\" argument "${argument}")
        string(REPLACE "\"" "\\\"" argument "${argument}")
        string(REPLACE "`" "\\`" argument "${argument}")
        string(REPLACE "$" "\\$" argument "${argument}")
        set(argument "\"${argument}\"")
    endif()
    string(REPLACE "%" "%%" argument "${argument}")
    set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# The entry names absolute paths, those of the prefix; a DESTDIR only stages the files.
set(program "${CMAKE_INSTALL_PREFIX}/bin/pilloscope")
if(program MATCHES "%")
    # GLib and KDE look for the program before they undo the %%, find none and drop the entry.
    message(WARNING "desktop menus skip an entry whose program path holds a %: install into a "
                    "prefix without one for Pilloscope to be listed")
endif()
desktop_exec_argument(exec "${program}")
desktop_string(exec "${exec}")
desktop_string(try_exec "${program}")
desktop_string(icon "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/128x128/apps/pilloscope.png")
file(READ "${CMAKE_CURRENT_LIST_DIR}/pilloscope.desktop.in" entry)
string(REPLACE "@EXEC@" "${exec}" entry "${entry}")
string(REPLACE "@TRY_EXEC@" "${try_exec}" entry "${entry}")
string(REPLACE "@ICON@" "${icon}" entry "${entry}")
set(entry_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/pilloscope.desktop")
file(WRITE "${entry_file}" "${entry}")
message(STATUS "Installing: ${entry_file}")
