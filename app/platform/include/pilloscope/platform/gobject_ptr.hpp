#pragma once
// Owning wrappers for the GLib-family handles; users link GLib themselves.
//
// GTK and WebKit objects may be released on the main thread only: an owner that another
// thread can drop hands its handles to the main thread first (release(), then post).

#include <glib-object.h>

#include <memory>
#include <utility>

namespace pilloscope::platform {

// Holds one reference to a GObject; moves, never copies, so each reference has one owner.
template <class T> class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a full or a sunk floating reference).
    explicit GObjectPtr(T* object) : object_(object) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(other.release()) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    [[nodiscard]] T* get() const { return object_; }
    [[nodiscard]] explicit operator bool() const { return object_ != nullptr; }
    // Drops the held reference and takes over `object`'s, which the caller owned.
    void reset(T* object = nullptr) {
        if (T* old = std::exchange(object_, object)) {
            g_object_unref(old);
        }
    }
    // Gives the reference back to the caller, who must drop it.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

// A deleter that calls one C function, for handles that are freed rather than unreferenced
// through GObject.
template <auto free_handle> struct FreeWith {
    template <class T> void operator()(T* handle) const { free_handle(handle); }
};

using GCharPtr = std::unique_ptr<char, FreeWith<g_free>>;
using GErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, FreeWith<g_main_loop_unref>>;

} // namespace pilloscope::platform
