// Stand-ins for the definition library until it lands: pages are read from the source
// tree's src/ folder when the program starts, and the bridge script is kept here.
// Removed when the library links.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_definition.hpp"

namespace pilloscope {
namespace {

// Injected into every page. It returns early when window.__PILLOSCOPE__ already exists, and it
// defines that object as non-writable and non-configurable. invoke posts {cmd, args} to the bridge
// message handler. listen registers with the host first and only then stores the handler, and it
// returns a function that removes it. __emit calls each handler for an event over a copy of the
// set, so removals during dispatch do not disturb the loop, and it logs a throwing handler's error
// instead of stopping.
constexpr const char* bridge_script = R"JS((() => {
  if (window.__PILLOSCOPE__) return;
  const bridge = window.webkit.messageHandlers.bridge;
  const post = (cmd, args) =>
    bridge.postMessage({ cmd, args }).catch((e) => {
      throw e instanceof Error ? e : new Error(String(e));
    });
  const handlers = new Map();
  const invoke = (command, args = {}) => post(command, args);
  const listen = async (event, handler) => {
    await post("plugin:event|listen", { event });
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return () => {
      set.delete(entry);
      post("plugin:event|unlisten", { event }).catch(() => {});
    };
  };
  const emit = (event, payload) => {
    const set = handlers.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      try { entry.handler(payload); } catch (e) { console.error(e); }
    }
  };
  const api = Object.freeze({
    invoke, listen, __emit: emit,
    app: Object.freeze({
      getName: () => invoke("plugin:app|name"),
      getVersion: () => invoke("plugin:app|version"),
    }),
    window: Object.freeze({
      close: () => invoke("plugin:window|close"),
      startDragging: () => invoke("plugin:window|start_dragging"),
    }),
  });
  Object.defineProperty(window, "__PILLOSCOPE__", { value: api, enumerable: false,
                                                    writable: false, configurable: false });
})();)JS";

} // namespace

// Files are keyed by their path under src/, with a leading slash and forward slashes:
// src/css/app.css becomes "/css/app.css". A missing root gives an empty table. An error from the
// walk itself ends the walk with the files read so far.
AssetTable embedded_assets() {
    std::map<std::string, std::string, std::less<>> files;
    std::filesystem::path root = PILLOSCOPE_SOURCE_DIR "/src";
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Folders and other entries that are not regular files are left out of the table.
        if (!it->is_regular_file(error)) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files["/" + std::filesystem::relative(it->path(), root).generic_string()] = bytes.str();
    }
    return AssetTable(std::move(files));
}

// The main window starts at 200 by 62, transparent, undecorated, always on top, on every workspace
// and out of the taskbar. Its label equals hud_label, which is what the HUD code looks the window
// up by.
AppContext build_app_context(AssetTable assets) {
    AppContext context;
    context.definition.product_name = "Pilloscope";
    context.definition.version = "0.1.5";
    context.definition.identifier = "dev.pilloscope.pilloscope";
    WindowDefinition main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Pilloscope";
    main.width = 200;
    main.height = 62;
    main.resizable = false;
    main.transparent = true;
    main.decorations = false;
    main.always_on_top = true;
    main.visible_on_all_workspaces = true;
    main.skip_taskbar = true;
    main.shadow = false;
    context.definition.windows.push_back(main);
    context.assets = std::make_shared<const AssetTable>(std::move(assets));
    context.product = {"Pilloscope", "0.1.5"};
    context.page_scripts.push_back(bridge_script);
    return context;
}

// A call is allowed only when both the window and the command pass. The windows allowed are main,
// settings, about and any label starting with "dialog-". The commands allowed are those of the
// event and app plugins, plus window close and start_dragging. Together these cover every command
// the bridge script's own helpers send.
bool page_may_call(const PageGrants&, std::string_view command_key, std::string_view window_label) {
    bool page = window_label == "main" || window_label == "settings" || window_label == "about" ||
                window_label.starts_with("dialog-");
    bool granted = command_key.starts_with("plugin:event|") ||
                   command_key.starts_with("plugin:app|") || command_key == "plugin:window|close" ||
                   command_key == "plugin:window|start_dragging";
    return page && granted;
}

} // namespace pilloscope
