#pragma once
// The per-folder memory that the loop files and the unpushed counts each keep: one immutable
// entry per folder text, handed out by reference, replaced whole, and forgotten by the rule of
// idle_forgetting.hpp; with the settle margin both judge file facts by.
//
// The settle margin follows git's own rule for its index: a file changed within the clock tick
// of a look could change again, to the same size, times and (through inode reuse) the same
// inode, without a trace. Kernel file times lag the clock by up to a jiffy, some file systems
// keep whole seconds and FAT two; 3 seconds covers those with room for a network file system's
// small clock skew, and stays under the 5-second refresh so a change is usually settled by the
// next refresh.

#include "idle_forgetting.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pilloscope {

inline constexpr std::chrono::nanoseconds default_settle_margin = std::chrono::seconds(3);

template <class Entry> class FolderMemory {
public:
    // The entry for `key`, noted as asked for now; null when there is none. Looks for idle
    // folders first when a look is due.
    std::shared_ptr<const Entry> find(const std::string& key) {
        const std::scoped_lock lock(mutex_);
        const auto now = IdleClock::now();
        if (idle_look_due(look_, now)) {
            forget_idle_entries(slots_, now, forget_idle_after);
        }
        const auto found = slots_.find(key);
        if (found == slots_.end()) {
            return nullptr;
        }
        found->second.asked = now;
        return found->second.entry;
    }

    // Remembers `entry` for `key`; null forgets the key.
    void store(const std::string& key, std::shared_ptr<const Entry> entry) {
        const std::scoped_lock lock(mutex_);
        if (entry) {
            slots_.insert_or_assign(key, Slot{std::move(entry), IdleClock::now()});
        } else {
            slots_.erase(key);
        }
    }

    void forget_idle(IdleClock::duration idle) {
        const std::scoped_lock lock(mutex_);
        forget_idle_entries(slots_, IdleClock::now(), idle);
    }

    [[nodiscard]] std::size_t size() {
        const std::scoped_lock lock(mutex_);
        return slots_.size();
    }

    [[nodiscard]] std::chrono::nanoseconds margin() const {
        return std::chrono::nanoseconds(margin_ns_.load());
    }
    void set_margin(std::chrono::nanoseconds margin) { margin_ns_.store(margin.count()); }

private:
    struct Slot {
        std::shared_ptr<const Entry> entry;
        IdleClock::time_point asked;
    };
    std::mutex mutex_;
    std::map<std::string, Slot> slots_;
    IdleLook look_;
    std::atomic<std::int64_t> margin_ns_{default_settle_margin.count()};
};

} // namespace pilloscope
