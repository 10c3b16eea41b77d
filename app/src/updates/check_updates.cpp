/*
 * Runs one update check: it builds the request URL from the endpoint, version and install id, asks
 * the facility's checker, and, for a newer release, records its version in UpdateFound, refreshes
 * the tray and offers it on a manual check. Silent checks show no dialog; manual ones report
 * failure or being up to date through the facility's dialogs.
 */
#include "updates/check_updates.hpp"

#include <fmt/format.h>
#include <pilloscope/updater/form_query.hpp>

#include "refresh/refresh.hpp"
#include "runtime.hpp"
#include "updates/install_id.hpp"
#include "updates/offer_update.hpp"
#include "updates/updates.hpp"

namespace pilloscope {

std::string update_request_url(std::string_view endpoint, std::string_view version,
                               const std::optional<std::string>& id) {
    std::vector<std::pair<std::string, std::string>> query{{"v", std::string(version)}};
    if (id) {
        query.emplace_back("id", *id);
    }
    return updating::with_query(endpoint, query);
}

std::expected<updating::Checker, std::string> update_checker(const App& app) {
    if (!app.updates) {
        return std::unexpected("this copy of Pilloscope has no update facility");
    }
    return app.updates->facility.checker(
        {update_request_url(app.updates->endpoint, app.version, install_id())});
}

void check_updates(const App& app, CheckKind kind) {
    const bool manual = kind == CheckKind::manual;
    auto checker = update_checker(app);
    auto result =
        checker ? checker->check() : updating::CheckResult(std::unexpected(checker.error()));
    if (!result) {
        // The dialogs are reached through app.updates, so the notice needs it.
        if (manual && app.updates) {
            app.updates->dialogs.notice(app, "Couldn't check for updates", result.error(),
                                        NoticeKind::error);
        }
        return;
    }
    if (!*result) {
        if (manual) {
            // A result gets here only from a checker, and a checker needs app.updates.
            app.updates->dialogs.notice(
                app, "You're up to date",
                fmt::format("Pilloscope {} is the latest version.", app.version), NoticeKind::info);
        }
        return;
    }
    {
        std::lock_guard lock(app.states.update_found.mutex);
        app.states.update_found.value.version = (*result)->version;
    }
    refresh_tray(app);
    if (manual) {
        offer_update(app, std::move(**result));
    }
}

void start_check_updates(const App& app, CheckKind kind) {
    // app is captured by reference, so it must outlive the thread.
    spawn_or_die(app.runtime, "update_check", [&app, kind] { check_updates(app, kind); });
}

} // namespace pilloscope
