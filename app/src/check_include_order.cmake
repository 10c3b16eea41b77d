# Fails when a file of the shell includes one of a folder above its own, so that the folders
# stay one-way. Run as `cmake -DSOURCE_DIR=app/src -P check_include_order.cmake`.
#
# The order, lowest first. A folder may include its own files and those of any folder before
# it, never one after it. "." is the files at the top of app/src (the App handle, the shared
# states, the runtime); main.cpp alone stands above everything.
#   focus     launching editors and finding terminals; knows nothing of the App
#   .         the App handle and what it holds
#   windows   the shape the small windows start from
#   hud       the HUD window, its layout file, its shape and the click-through
#   tray      the tray's image, menu and pulse
#   refresh   pushes a fresh list to the HUD and the tray
#   layout    the layout as the pages and the menus change it
#   dialogs   the dialog queue and the hooks offer
#   updates   update checks, offers and their timer
#   settings  the settings window's store
#   pills     what is done to one pill: the watched check, refresh, dismiss, focus
#   menus     the menus' routes and handlers
#   commands  the bodies of the pages' commands and their table
#   startup   the program's start and its owner
set(order focus . windows hud tray refresh layout dialogs updates settings pills menus commands startup
          main.cpp)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)

# The room of a path relative to SOURCE_DIR: its first folder, "." at the top, main.cpp itself.
function(room_of relative out)
    if(relative STREQUAL "main.cpp")
        set(${out} "main.cpp" PARENT_SCOPE)
    elseif(relative MATCHES "^([^/]+)/")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "." PARENT_SCOPE)
    endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.hpp)
set(faults "")
foreach(file ${files})
    room_of(${file} from)
    list(FIND order "${from}" from_rank)
    if(from_rank EQUAL -1)
        string(APPEND faults "\n  ${file}: folder `${from}` is not in the declared order")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
        if(NOT target MATCHES "/")
            # A bare name is found beside the including file first, then at the top.
            get_filename_component(folder ${file} DIRECTORY)
            if(folder AND EXISTS ${SOURCE_DIR}/${folder}/${target})
                set(target "${folder}/${target}")
            endif()
        endif()
        room_of(${target} to)
        list(FIND order "${to}" to_rank)
        if(to_rank EQUAL -1)
            string(APPEND faults "\n  ${file} includes ${target}: `${to}` is not in the order")
        elseif(to_rank GREATER from_rank)
            string(APPEND faults "\n  ${file} (${from}) includes ${target} (${to}), a higher folder")
        endif()
    endforeach()
endforeach()

list(LENGTH files count)
if(faults)
    message(FATAL_ERROR "Includes against the folder order:${faults}")
endif()
message(STATUS "${count} files include one way")
