/*
 * Turns status records into JSON. Private helpers build a Json value for a step, a recap and a
 * loop status, with the first two nested inside the third. The public to_json overloads print
 * these compactly, and to_json_value returns the array of statuses as an unprinted Json value.
 * Absent optional fields are written as null rather than left out, and enums are written as their
 * names. The file also holds the StepList equality test and the name lookups for State and
 * ItemKind.
 */
#include "pilloscope/base/status.hpp"

#include "pilloscope/base/json_reader.hpp"

namespace pilloscope {
namespace {

// An empty optional becomes JSON null, so every key is always present; for example, a step with no
// code gives "code": null.
template <typename T> Json optional_value(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json step_json(const StepInfo& step) {
    Json j = Json::object();
    j["n"] = step.n;
    j["secs"] = step.secs;
    j["code"] = optional_value(step.code);
    j["commits"] = step.commits;
    j["status"] = step.status;
    j["running"] = step.running;
    return j;
}

Json recap_json(const Recap& recap) {
    Json j = Json::object();
    j["steps"] = recap.steps;
    j["commits"] = recap.commits;
    j["tasks"] = optional_value(recap.tasks);
    j["failed"] = recap.failed;
    j["run_min"] = recap.run_min;
    j["started"] = recap.started;
    j["ended"] = recap.ended;
    j["summary"] = recap.summary;
    return j;
}

Json status_json(const LoopStatus& s) {
    Json j = Json::object();
    j["id"] = s.id;
    // Both kind and state are written as the words from item_kind_name and state_name, not as
    // numbers.
    j["kind"] = item_kind_name(s.kind);
    j["badge"] = optional_value(s.badge);
    j["path"] = s.path;
    j["project"] = s.project;
    j["state"] = state_name(s.state);
    j["task"] = s.task;
    j["detail"] = s.detail;
    j["done"] = s.done;
    j["total"] = s.total;
    j["step"] = optional_value(s.step);
    j["max_steps"] = optional_value(s.max_steps);
    j["step_elapsed_min"] = optional_value(s.step_elapsed_min);
    j["avg_step_min"] = optional_value(s.avg_step_min);
    j["eta"] = optional_value(s.eta);
    j["quiet_min"] = optional_value(s.quiet_min);
    j["unpushed"] = optional_value(s.unpushed);
    Json steps = Json::array();
    for (const StepInfo& step : s.steps) {
        steps.push_back(step_json(step));
    }
    j["steps"] = std::move(steps);
    j["recap"] = s.recap ? recap_json(*s.recap) : Json(nullptr);
    return j;
}

} // namespace

// Lists of different length differ at once. When finished_ and running_ both match, the lists
// count as equal without looking at the elements; otherwise each position is compared through
// operator[].
bool StepList::operator==(const StepList& other) const {
    if (size() != other.size()) {
        return false;
    }
    if (finished_ == other.finished_ && running_ == other.running_) {
        return true;
    }
    for (std::size_t i = 0; i < size(); ++i) {
        if ((*this)[i] != other[i]) {
            return false;
        }
    }
    return true;
}

const char* state_name(State state) {
    switch (state) {
    case State::running:
        return "running";
    case State::stalled:
        return "stalled";
    case State::blocked:
        return "blocked";
    case State::done:
        return "done";
    case State::error:
        return "error";
    case State::idle:
        return "idle";
    }
    // Only a value outside the listed enumerators reaches this line, and it is named "error".
    return "error";
}

const char* item_kind_name(ItemKind kind) {
    // Any kind other than session is named "loop".
    return kind == ItemKind::session ? "session" : "loop";
}

std::string to_json(const StepInfo& step) {
    return dump_compact(step_json(step));
}
std::string to_json(const Recap& recap) {
    return dump_compact(recap_json(recap));
}
std::string to_json(const LoopStatus& status) {
    return dump_compact(status_json(status));
}

Json to_json_value(const std::vector<LoopStatus>& statuses) {
    Json list = Json::array();
    for (const LoopStatus& s : statuses) {
        list.push_back(status_json(s));
    }
    return list;
}

std::string to_json(const std::vector<LoopStatus>& statuses) {
    return dump_compact(to_json_value(statuses));
}

} // namespace pilloscope
