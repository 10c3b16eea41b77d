#include "startup/startup.hpp"

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "menus/app_menu.hpp"
#include "menus/on_menu.hpp"
#include "shared_state.hpp"
#include "startup/application.hpp"
#include "startup/setup.hpp"
#include "startup/startup_thread.hpp"
#include "updates/handover.hpp"
#include "updates/offer_update.hpp"

namespace pilloscope {
namespace {

[[noreturn]] void running_failed(std::string_view error) {
    fatal(fmt::format("error while running Pilloscope: {}", error));
}

} // namespace

platform::WindowOptions window_options(const WindowDefinition& definition) {
    platform::WindowOptions options;
    options.label = definition.label;
    options.page = definition.url;
    options.title = definition.title;
    options.width = definition.width;
    options.height = definition.height;
    options.resizable = definition.resizable;
    options.transparent = definition.transparent;
    options.decorations = definition.decorations;
    options.always_on_top = definition.always_on_top;
    options.visible_on_all_workspaces = definition.visible_on_all_workspaces;
    options.skip_taskbar = definition.skip_taskbar;
    options.shadow = definition.shadow;
    // A frameless overlay must not take the keyboard from the user's window when it appears.
    options.focused = definition.decorations;
    return options;
}

namespace {

// The application context, built on a thread of the start-up's stack size.
void build_context(const Startup& startup, Application& owner) {
    AssetTable assets = startup.assets();
    auto built = startup.run_with_stack(startup_stack_size, [&] {
        try {
            owner.context = startup.build_context(std::move(assets));
        } catch (...) {
            owner.context.reset();
        }
    });
    if (!built) {
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", built.error()));
    }
    if (!owner.context) {
        fatal("failed to create the application context");
    }
}

// The platform, and the handle that commands and threads share, made from it.
const App& make_app(const Startup& startup, Application& owner) {
    auto made = startup.make_platform();
    if (!made) {
        running_failed(made.error());
    }
    owner.platform = std::move(*made);
    const AppContext& context = *owner.context;
    return owner.app.emplace(App{*owner.platform, startup.core, startup.runtime, owner.states,
                                 to_string(context.product.version), startup.observer,
                                 startup.launcher,
                                 startup.make_updates ? startup.make_updates(context) : nullptr});
}

// What every page gets: its assets, scripts, policy and the commands it may call.
platform::PageSetup page_setup(const Startup& startup, const AppContext& context) {
    platform::PageSetup pages;
    pages.assets = [table = context.assets](std::string_view path) {
        return table ? table->get(path) : std::nullopt;
    };
    if (context.definition.inject_page_scripts) {
        pages.scripts = context.page_scripts;
    }
    pages.content_security_policy = context.definition.security.content_security_policy;
    pages.may_call = [&context](std::string_view command, std::string_view window) {
        return page_may_call(context.grants, command, window);
    };
    pages.app_name = context.product.name;
    pages.app_version = to_string(context.product.version);
    pages.observe = startup.observer;
    return pages;
}

// The start-up step on the main thread, once the loop runs: the windows, the application menu,
// the second-instance listener and the set-up, then whatever the start-up adds.
void start_desktop(const Startup& startup, Application& owner, const App& app) {
    platform::Platform& shell = *owner.platform;
    const AppContext& context = *owner.context;
    // Only a missing title-bar picture if it fails; not worth ending the start for.
    const Icon& icon = context.default_window_icon;
    (void)shell.set_default_window_icon(
        {icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}});
    for (const auto& window : context.definition.windows) {
        if (auto created = shell.create_window(window_options(window)); !created) {
            running_failed(created.error());
        }
    }
    auto menu = app_menu(app);
    if (!menu) {
        running_failed(menu.error());
    }
    if (auto set = shell.set_app_menu(*menu); !set) {
        running_failed(set.error());
    }
    owner.instance.listen([&app](std::vector<std::string> args, std::string cwd) {
        on_second_instance(app, args, cwd);
    });
    std::function<void()> up;
    if (startup.up) {
        up = [&app, up = startup.up] { up(app); };
    }
    if (auto ready = setup_app(app, std::move(up)); !ready) {
        fatal(fmt::format("Failed to setup app: {}", ready.error()));
    }
    if (startup.started) {
        startup.started(app);
    }
}

} // namespace

int run_application(const Startup& startup) {
    auto claim = startup.claim_instance(application_identifier);
    if (!claim) {
        running_failed(claim.error());
    }
    if (!*claim) {
        return 0;
    }
    Application& owner = make_application();
    owner.instance = std::move(**claim);
    build_context(startup, owner);
    const App& app = make_app(startup, owner);

    platform::Platform& shell = *owner.platform;
    shell.set_page_setup(page_setup(startup, *owner.context));
    shell.set_command_handler(
        [&app](const platform::CommandCall& call, const platform::Reply& reply) {
            return handle_command(app, call, reply);
        });
    shell.set_menu_handler([&app](const std::string& id) { on_menu(app, id); });
    if (!shell.post([&startup, &owner, &app] { start_desktop(startup, owner, app); })) {
        running_failed(platform::loop_gone());
    }
    auto status = shell.run();
    if (!status) {
        running_failed(status.error());
    }
    if (startup.stopping) {
        startup.stopping();
    }
    // An install that took the shell down starts its new version here, which takes the guard
    // over, so that no later launch finds it free in between.
    hand_over(app, [&owner] {
        return owner.instance.pass_on ? owner.instance.pass_on() : platform::InstanceHandles{};
    });
    // Later launches find no socket from here on; the next one starts afresh.
    owner.instance.release();
    if (startup.end) {
        startup.end(*status);
    }
    return *status;
}

} // namespace pilloscope
