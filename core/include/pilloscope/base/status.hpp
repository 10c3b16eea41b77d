#pragma once
// The pill records: one LoopStatus per loop or session, as the pages and the tray see it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pilloscope/base/json_reader.hpp"

namespace pilloscope {

enum class State { running, stalled, blocked, done, error, idle };

// The lower-case name used in JSON ("running", ...).
[[nodiscard]] const char* state_name(State state);

// What a pill watches: a loop's folder or an assistant session.
enum class ItemKind { loop, session };

// The name used in JSON ("loop" or "session").
[[nodiscard]] const char* item_kind_name(ItemKind kind);

struct StepInfo {
    std::uint32_t n = 0;
    std::int64_t secs = 0;
    std::optional<std::int32_t> code;
    std::uint32_t commits = 0;
    std::string status;
    bool running = false;

    bool operator==(const StepInfo&) const = default;
};

// The steps of a record in order: those that no longer change, shared (immutable) by the records
// made from the same run, then the step in progress, whose time moves with the clock.
class StepList {
public:
    StepList() = default;
    StepList(std::initializer_list<StepInfo> steps)
        : StepList(std::vector<StepInfo>(steps), std::nullopt) {}
    StepList(std::vector<StepInfo> finished, std::optional<StepInfo> running)
        : finished_(std::make_shared<const std::vector<StepInfo>>(std::move(finished))),
          running_(std::move(running)) {}
    StepList(std::shared_ptr<const std::vector<StepInfo>> finished, std::optional<StepInfo> running)
        : finished_(std::move(finished)), running_(std::move(running)) {}

    [[nodiscard]] std::size_t size() const {
        return (finished_ ? finished_->size() : 0) + (running_ ? 1 : 0);
    }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] const StepInfo& operator[](std::size_t i) const {
        return finished_ && i < finished_->size() ? (*finished_)[i] : *running_;
    }

    class const_iterator {
    public:
        const_iterator(const StepList* list, std::size_t at) : list_(list), at_(at) {}
        const StepInfo& operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const StepList* list_;
        std::size_t at_;
    };
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }

    bool operator==(const StepList& other) const;

private:
    std::shared_ptr<const std::vector<StepInfo>> finished_;
    std::optional<StepInfo> running_;
};

struct Recap {
    std::uint32_t steps = 0;
    std::uint32_t commits = 0;
    std::optional<std::int64_t> tasks;
    std::vector<std::uint32_t> failed;
    std::int64_t run_min = 0;
    std::string started;
    std::string ended;
    std::string summary;

    bool operator==(const Recap&) const = default;
};

struct LoopStatus {
    std::string id;
    ItemKind kind = ItemKind::loop;
    std::optional<std::string> badge;
    std::string path;
    std::string project;
    State state = State::error;
    std::string task;
    std::string detail;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    std::optional<std::uint32_t> step;
    std::optional<std::uint32_t> max_steps;
    std::optional<std::int64_t> step_elapsed_min;
    std::optional<std::int64_t> avg_step_min;
    std::optional<std::string> eta;
    std::optional<std::int64_t> quiet_min;
    std::optional<std::uint32_t> unpushed;
    StepList steps;
    std::optional<Recap> recap;

    bool operator==(const LoopStatus&) const = default;
};

// Compact JSON with every key present, in declaration order, null for empty optionals.
// Invalid UTF-8 in a text is written as U+FFFD rather than failing.
[[nodiscard]] std::string to_json(const StepInfo& step);
[[nodiscard]] std::string to_json(const Recap& recap);
[[nodiscard]] std::string to_json(const LoopStatus& status);
// A JSON array of records in list order: the payload of the "loops" event.
[[nodiscard]] std::string to_json(const std::vector<LoopStatus>& statuses);
// The same array as a value, for callers that hand it on without reading text back.
[[nodiscard]] Json to_json_value(const std::vector<LoopStatus>& statuses);

} // namespace pilloscope
