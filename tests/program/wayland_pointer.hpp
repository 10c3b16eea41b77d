#pragma once
// Mouse input on a KWin or wlroots desktop, as a mouse sends it: a Wayland client of the
// compositor that owns a virtual pointer (wlroots) or KWin's fake input device. Only the
// requests used here are declared, by hand, from the protocols' published descriptions.

#include <wayland-client.h>

#include "mouse_clicks.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace pilloscope::test_support {

namespace wayland_protocols {

inline const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

// zwlr_virtual_pointer_v1, version 1, its requests in protocol order.
inline const wl_message virtual_pointer_requests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", no_types},       {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types}};
inline const wl_interface virtual_pointer = {"zwlr_virtual_pointer_v1", 1, 9,
                                             virtual_pointer_requests,  0, nullptr};
namespace virtual_pointer_request {
inline constexpr std::uint32_t motion_absolute = 1, button = 2, frame = 4, destroy = 8;
}

inline const wl_interface* create_virtual_pointer_types[] = {&wl_seat_interface, &virtual_pointer};
inline const wl_message virtual_pointer_manager_requests[] = {
    {"create_virtual_pointer", "?on", create_virtual_pointer_types}, {"destroy", "", no_types}};
inline const wl_interface virtual_pointer_manager = {"zwlr_virtual_pointer_manager_v1", 1, 2,
                                                     virtual_pointer_manager_requests,  0, nullptr};

// org_kde_kwin_fake_input, up to version 3 (which brought absolute motion).
inline const wl_message fake_input_requests[] = {
    {"authenticate", "ss", no_types}, {"pointer_motion", "ff", no_types},
    {"button", "uu", no_types},       {"axis", "uf", no_types},
    {"touch_down", "2uff", no_types}, {"touch_motion", "2uff", no_types},
    {"touch_up", "2u", no_types},     {"touch_cancel", "2", no_types},
    {"touch_frame", "2", no_types},   {"pointer_motion_absolute", "3ff", no_types}};
inline const wl_interface fake_input = {"org_kde_kwin_fake_input", 3, 10,
                                        fake_input_requests,       0, nullptr};
namespace fake_input_request {
inline constexpr std::uint32_t authenticate = 0, button = 2, pointer_motion_absolute = 9;
}

} // namespace wayland_protocols

class WaylandPointer {
public:
    // Connects to the compositor's socket; ready() says whether a pointer device came of it.
    WaylandPointer(const std::filesystem::path& socket, int width, int height)
        : width_(width), height_(height) {
        display_ = wl_display_connect(socket.c_str());
        if (!display_) {
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        wl_display_roundtrip(display_);
        namespace p = wayland_protocols;
        if (manager_) {
            pointer_ =
                wl_proxy_marshal_flags(manager_, 0, &p::virtual_pointer, 1, 0, seat_, nullptr);
        } else if (fake_) {
            wl_proxy_marshal_flags(fake_, p::fake_input_request::authenticate, nullptr, 3, 0,
                                   "pilloscope tests", "mouse input for a test");
        }
        ready_ = (pointer_ || fake_) && wl_display_roundtrip(display_) >= 0;
    }
    ~WaylandPointer() {
        if (pointer_) {
            wl_proxy_marshal_flags(pointer_, wayland_protocols::virtual_pointer_request::destroy,
                                   nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        }
        for (wl_proxy* proxy : {manager_, fake_, seat_}) {
            if (proxy) {
                wl_proxy_destroy(proxy);
            }
        }
        if (registry_) {
            wl_registry_destroy(registry_);
        }
        if (display_) {
            wl_display_disconnect(display_);
        }
    }
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }

    // Two motions a pixel apart: a compositor may drop a motion to where it thinks the
    // pointer already is, and then routes nothing anew.
    void move_to(int x, int y) {
        motion(x - 1, y);
        motion(x, y);
    }
    void click(int times = 1) {
        click_at_mouse_pace([this](bool pressed) { button(pressed); }, times);
    }

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<WaylandPointer*>(data);
        namespace p = wayland_protocols;
        auto bind = [&](const wl_interface* what, std::uint32_t at) {
            return static_cast<wl_proxy*>(wl_registry_bind(registry, name, what, at));
        };
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
            self->seat_ = bind(&wl_seat_interface, 1);
        } else if (std::strcmp(interface, p::virtual_pointer_manager.name) == 0) {
            self->manager_ = bind(&p::virtual_pointer_manager, 1);
        } else if (std::strcmp(interface, p::fake_input.name) == 0 && version >= 3) {
            self->fake_ = bind(&p::fake_input, 3);
        }
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registry_listener{global, global_remove};

    static std::uint32_t now() {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    void motion(int x, int y) {
        namespace p = wayland_protocols;
        if (pointer_) {
            wl_proxy_marshal_flags(
                pointer_, p::virtual_pointer_request::motion_absolute, nullptr, 1, 0, now(),
                static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
            wl_proxy_marshal_flags(pointer_, p::virtual_pointer_request::frame, nullptr, 1, 0);
        } else if (fake_) {
            wl_proxy_marshal_flags(fake_, p::fake_input_request::pointer_motion_absolute, nullptr,
                                   3, 0, wl_fixed_from_int(x), wl_fixed_from_int(y));
        }
        settle();
    }
    void button(bool pressed) {
        namespace p = wayland_protocols;
        // 0x110 is the evdev code of the left button.
        const std::uint32_t left = 0x110, state = pressed ? 1 : 0;
        if (pointer_) {
            wl_proxy_marshal_flags(pointer_, p::virtual_pointer_request::button, nullptr, 1, 0,
                                   now(), left, state);
            wl_proxy_marshal_flags(pointer_, p::virtual_pointer_request::frame, nullptr, 1, 0);
        } else if (fake_) {
            wl_proxy_marshal_flags(fake_, p::fake_input_request::button, nullptr, 3, 0, left,
                                   state);
        }
        if (display_) {
            wl_display_roundtrip(display_);
        }
    }
    // The compositor has the motion once the round trip is back; the pause lets the X server
    // behind it see the pointer arrive before a button, as a hand would.
    void settle() {
        if (display_) {
            wl_display_roundtrip(display_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }

    int width_;
    int height_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* fake_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    bool ready_ = false;
};

} // namespace pilloscope::test_support
