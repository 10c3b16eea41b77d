#pragma once
// The six shared state objects of the running program.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pilloscope/platform/types.hpp>

namespace pilloscope {

// A record behind its own mutex; lock it for the shortest span.
template <class T> struct Shared {
    std::mutex mutex;
    T value;
};

// One pill's rectangle in CSS pixels of the HUD page, as the page sent it.
struct HitRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const HitRect&) const = default;
};

struct Hits {
    std::vector<HitRect> rects;
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct TrayLook {
    Rgb colour;
    bool ring = false;
    bool pulse = false;
    bool operator==(const TrayLook&) const = default;
};

// What the last tray update put on screen.
struct TrayShown {
    std::string signature;
    std::optional<TrayLook> look;
    // The menu last set or updated in place. Setting a menu re-exports it with new item ids,
    // which loses a click on the open menu; so a signature change with an equal menu sets
    // nothing, and one with a menu of the same shape updates the items in place.
    std::optional<platform::Menu> menu;
};

// The colour of the pulse while the tray pulses.
struct TrayPulse {
    std::optional<Rgb> colour;
    // Signalled when a colour is set, so that the pulse thread sleeps while nothing pulses
    // instead of waking every tick to find nothing to do.
    std::condition_variable started;
    // How many pulsing looks were set: a resting pulse wakes for the next one.
    std::uint64_t starts = 0;
};

// The "loops" list as the pages were last sent it, so that a refresh sends only a change;
// nothing when no list was sent since the page may have started afresh.
struct ListSent {
    std::optional<std::string> json;
};

struct UpdateFound {
    std::optional<std::string> version;
};

// Whether a one-button notice reports an outcome or a failure; the page marks a failure.
enum class NoticeKind { info, error };

struct DialogSpec {
    std::string title;
    std::string message;
    std::string ok;
    std::optional<std::string> cancel;
    bool error = false;
};

// Runs once with the answer: true for the main button; false for the second button, Escape,
// a closed window or a window that could not be built. It may run on any thread.
using DialogAnswer = std::move_only_function<void(bool)>;

struct PendingDialog {
    DialogSpec spec;
    DialogAnswer answer;
};

// Queued questions by window label.
struct Dialogs {
    std::map<std::string, PendingDialog> pending;
    // The files whose failed save a notice has told of since a write to them last succeeded.
    std::set<std::string> failed_saves;
};

// The six shared state objects, created before any thread or handler can reach them and
// living as long as the process.
struct SharedStates {
    Shared<Hits> hits;
    Shared<TrayShown> tray_shown;
    Shared<TrayPulse> tray_pulse;
    Shared<ListSent> list_sent;
    Shared<UpdateFound> update_found;
    Shared<Dialogs> dialogs;
};

} // namespace pilloscope
