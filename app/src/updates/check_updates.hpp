#pragma once
// The update check: asks the release manifest endpoint for a newer release, records one in
// UpdateFound and, when the user asked, offers it; a manual check always ends in exactly one
// dialog, a silent one in none.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <pilloscope/updater/update_facility.hpp>

#include "app.hpp"

namespace pilloscope {

enum class CheckKind { silent, manual };

// `endpoint` + "?v=<version>" + "&id=<id>" when there is an id, form-encoded.
[[nodiscard]] std::string update_request_url(std::string_view endpoint, std::string_view version,
                                             const std::optional<std::string>& id);

// A checker for this check's request URL, with the install id read or made now. Fails when
// the program has no update facility or the facility refuses the URL.
[[nodiscard]] std::expected<updating::Checker, std::string> update_checker(const App& app);

// One check, on the calling thread (it waits for the server).
void check_updates(const App& app, CheckKind kind);

// Starts check_updates on a thread of its own and returns at once.
void start_check_updates(const App& app, CheckKind kind);

} // namespace pilloscope
