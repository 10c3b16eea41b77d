// Finding, adding and removing the program's hooks inside the settings value. Everything the
// program did not put there keeps its place and its value.

#include "pilloscope/hooks/hook_settings.hpp"

#include "pilloscope/hooks/hook_commands.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {
namespace {

// The one test for the program's hooks: whatever else a command holds, this folder is ours.
constexpr std::string_view program_folder = ".pilloscope/hooks";

template <typename J> J* member(J& object, const std::string& key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The "hooks" value of an object when it has the wanted type.
template <typename J> J* hooks_array(J& entry) {
    J* hooks = member(entry, "hooks");
    return hooks != nullptr && hooks->is_array() ? hooks : nullptr;
}

template <typename J> J* hooks_object(J& settings) {
    J* hooks = member(settings, "hooks");
    return hooks != nullptr && hooks->is_object() ? hooks : nullptr;
}

bool is_program_hook(const Json& hook) {
    const Json* command = member(hook, "command");
    return command != nullptr && command->is_string() &&
           command->get_ref<const std::string&>().find(program_folder) != std::string::npos;
}

bool is_empty_entry(const Json& entry) {
    const Json* hooks = hooks_array(entry);
    return hooks != nullptr && hooks->empty();
}

// Members have const keys and cannot be moved about in place, so reordering rebuilds the
// object from the members at `order` in one pass.
void rebuild(Json& object, const std::vector<std::size_t>& order) {
    auto& members = object.get_ref<Json::object_t&>();
    Json::object_t rebuilt;
    rebuilt.reserve(order.size());
    for (const std::size_t i : order) {
        auto& from = *(members.begin() + static_cast<std::ptrdiff_t>(i));
        rebuilt.emplace_back(from.first, std::move(from.second));
    }
    members.swap(rebuilt);
}

void drop_empty_events(Json& hooks) {
    std::vector<std::size_t> kept;
    std::size_t i = 0;
    for (const auto& value : hooks) {
        if (!(value.is_array() && value.empty())) {
            kept.push_back(i);
        }
        ++i;
    }
    if (kept.size() != hooks.size()) {
        rebuild(hooks, kept);
    }
}

// The top-level object's last key takes the place "hooks" held; the others do not move.
void drop_hooks_key(Json& settings) {
    const auto& members = settings.get_ref<const Json::object_t&>();
    const std::size_t last = members.size() - 1;
    const auto at =
        static_cast<std::size_t>(std::find_if(members.begin(), members.end(),
                                              [](const auto& m) { return m.first == "hooks"; }) -
                                 members.begin());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < last; ++i) {
        order.push_back(i == at ? last : i);
    }
    rebuild(settings, order);
}

Json hook_entry(std::string_view event) {
    Json hook = Json::object();
    hook["type"] = "command";
    hook["command"] = hook_command(event);
    hook["timeout"] = 5;
    Json entry = Json::object();
    entry["hooks"] = Json::array();
    entry["hooks"].push_back(std::move(hook));
    return entry;
}

} // namespace

bool has_hooks(const Json& settings) {
    const Json* hooks = hooks_object(settings);
    if (hooks == nullptr) {
        return false;
    }
    for (const Json& entries : *hooks) {
        if (!entries.is_array()) {
            continue;
        }
        for (const Json& entry : entries) {
            const Json* list = hooks_array(entry);
            if (list != nullptr && std::any_of(list->begin(), list->end(), is_program_hook)) {
                return true;
            }
        }
    }
    return false;
}

void remove_hooks(Json& settings) {
    Json* hooks = hooks_object(settings);
    if (hooks == nullptr) {
        return;
    }
    for (Json& entries : *hooks) {
        if (!entries.is_array()) {
            continue;
        }
        for (Json& entry : entries) {
            if (Json* list = hooks_array(entry)) {
                std::erase_if(list->get_ref<Json::array_t&>(), is_program_hook);
            }
        }
        std::erase_if(entries.get_ref<Json::array_t&>(), is_empty_entry);
    }
    drop_empty_events(*hooks);
    if (hooks->empty()) {
        drop_hooks_key(settings);
    }
}

void add_hooks(Json& settings) {
    remove_hooks(settings);
    if (!settings.is_object()) {
        return;
    }
    if (member(settings, "hooks") == nullptr) {
        settings["hooks"] = Json::object();
    }
    Json* hooks = hooks_object(settings);
    if (hooks == nullptr) {
        return;
    }
    for (const std::string_view event : hook_events) {
        const std::string name(event);
        if (member(*hooks, name) == nullptr) {
            (*hooks)[name] = Json::array();
        }
        if (Json* entries = member(*hooks, name); entries->is_array()) {
            entries->push_back(hook_entry(event));
        }
    }
}

} // namespace pilloscope
