# The shell's folders in app/src, named once for the build, the shell's tests and the include
# order check (check_include_order.cmake). The order is the one in which they may include each
# other, lowest first: a folder may include its own files and those of any folder before it,
# never one after it. "." is the files at the top of app/src (the App handle, the shared
# states, the runtime); main.cpp alone stands above everything.
#   focus     launching editors and finding terminals; knows nothing of the App
#   .         the App handle and what it holds
#   windows   the shape the small windows start from; the about and settings windows
#   open      config.json and the product page handed to the desktop's editor and browser
#   hud       the HUD window, its layout file, its shape and the click-through
#   menu_ids  the menu items' ids and what a clicked one asks for
#   tray      the tray's image, menu and pulse
#   refresh   pushes a fresh list to the HUD and the tray
#   layout    the layout as the pages and the menus change it
#   dialogs   the dialog queue and the hooks offer
#   updates   update checks, offers and their timer
#   settings  the settings window's store
#   pills     what is done to one pill: the watched check, refresh, dismiss, focus
#   menus     the application menu and the handler of every clicked menu item
#   commands  the bodies of the pages' commands and their table
#   startup   the program's start and its owner
set(PILLOSCOPE_SHELL_ORDER
    focus . windows open hud menu_ids tray refresh layout dialogs updates settings pills menus
    commands startup)

# The folders proper, each with its sources in app/src/<folder> and its tests in
# app/tests/<folder>.
set(PILLOSCOPE_SHELL_FOLDERS ${PILLOSCOPE_SHELL_ORDER})
list(REMOVE_ITEM PILLOSCOPE_SHELL_FOLDERS .)
