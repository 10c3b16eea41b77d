// Stand-ins for the monitoring core until it lands: the configured projects become grey
// pills and nothing is fetched. Removed when the core library links.

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core_api.hpp"

namespace pilloscope {

std::filesystem::path config_path() {
    // An unset HOME makes the path relative to the working folder: ./.pilloscope/config.json.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".pilloscope" / "config.json";
}

Config load_config() {
    Config config;
    // A missing file gives empty text. parse is told not to throw, so empty text and bad JSON both
    // give a discarded value that is not an object, and the config is left with no projects.
    std::ifstream in(config_path());
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_object() && json.contains("projects") && json["projects"].is_array()) {
        for (const auto& p : json["projects"]) {
            // Entries that are not texts are skipped; duplicates are kept.
            if (p.is_string()) {
                config.projects.push_back(p.get<std::string>());
            }
        }
    }
    return config;
}

std::vector<std::string> project_paths(const Config& config) {
    return config.projects;
}

std::vector<LoopStatus> read_all(const Config& config) {
    std::vector<LoopStatus> list;
    for (const auto& path : config.projects) {
        LoopStatus status;
        status.id = path;
        status.kind = "loop";
        status.path = path;
        // The project is the last path component: "/work/app" gives "app", while "/work/app/"
        // gives an empty name.
        status.project = std::filesystem::path(path).filename().string();
        status.task = "No loop found";
        list.push_back(status);
    }
    return list;
}

void git_fetch(std::string_view) {}

std::string to_json(const std::vector<LoopStatus>& statuses) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : statuses) {
        nlohmann::ordered_json o;
        o["id"] = s.id;
        o["kind"] = s.kind;
        o["badge"] = nullptr;
        o["path"] = s.path;
        o["project"] = s.project;
        // Keys go out in a fixed order, because the JSON is ordered. Every status gets the state
        // "error", nulls for the step figures and an empty step list.
        o["state"] = "error";
        o["task"] = s.task;
        o["detail"] = s.detail;
        o["done"] = s.done;
        o["total"] = s.total;
        for (const char* key : {"step", "max_steps", "step_elapsed_min", "avg_step_min", "eta",
                                "quiet_min", "unpushed"}) {
            o[key] = nullptr;
        }
        o["steps"] = nlohmann::ordered_json::array();
        o["recap"] = nullptr;
        list.push_back(o);
    }
    // Compact output; invalid UTF-8 in any text is replaced with U+FFFD instead of throwing.
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace pilloscope
