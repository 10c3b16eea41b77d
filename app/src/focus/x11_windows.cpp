/*
 * Talks to the X server directly through XCB, opening a fresh connection for each call and closing
 * it when the Desk goes out of scope. client_windows finds the screen's root and gathers the
 * top-level windows. It uses the window manager's client list, or the root's children when no
 * manager answers or that list is empty, and reads each window's _NET_WM_PID. activate_window
 * sends a _NET_ACTIVE_WINDOW client message to the root, stamped with a time it gets by provoking
 * a property-change event on a throwaway window.
 */
#include "focus/x11_windows.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace pilloscope {
namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Replies and events are malloc'd by XCB.
template <class T> struct Freed {
    void operator()(T* p) const { std::free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Freed<T>>;

// Holds the connection together with the root of the screen that DISPLAY selects; moving a Desk
// moves ownership of the connection.
struct Desk {
    Connection connection;
    xcb_window_t root = 0;
};

std::optional<Desk> open_desk() {
    int screen_number = 0;
    // A null display name makes XCB read DISPLAY, and screen_number receives the screen it names,
    // e.g. 1 for ":0.1".
    Connection connection(xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(connection.get())) {
        return std::nullopt;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // Steps to that screen in the setup's list; if the list runs out first, rem is 0 and no desk
    // is returned.
    for (int i = 0; i < screen_number && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    if (!screens.rem) {
        return std::nullopt;
    }
    xcb_window_t root = screens.data->root;
    return Desk{std::move(connection), root};
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    // Interns the name with only_if_exists 0, so the atom is created if missing, and waits for the
    // reply; a failed request yields XCB_ATOM_NONE.
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A 32-bit list property; empty when it is missing, of another type, or the window is gone.
std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property, xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    // Reads from offset 0 up to 1 << 16 four-byte units without deleting the property; any error
    // is freed along with the reply.
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1 << 16), &error));
    Owned<xcb_generic_error_t> owned_error(error);
    // When the type differs, the server still replies, giving the actual type and no value, so a
    // type check is needed as well as the null check.
    if (!reply || reply->type != type || reply->format != 32) {
        return {};
    }
    auto* values = static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes here, so dividing by 4 gives the number of entries.
    auto count = xcb_get_property_value_length(reply.get()) / 4;
    return {values, values + count};
}

// Whether a window manager runs now: its check window, named on the root, names itself. One
// that has ended may leave its client list on the root, which then lists none of today's
// windows.
bool manager_running(const Desk& desk) {
    auto* c = desk.connection.get();
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto on_root = cardinals(c, desk.root, check, XCB_ATOM_WINDOW);
    if (on_root.empty()) {
        return false;
    }
    // The check window must name itself in the same property; a stale id on the root that points
    // at a destroyed or different window fails here.
    const auto on_itself = cardinals(c, on_root.front(), check, XCB_ATOM_WINDOW);
    return !on_itself.empty() && on_itself.front() == on_root.front();
}

std::vector<std::uint32_t> top_levels(const Desk& desk) {
    auto* c = desk.connection.get();
    if (manager_running(desk)) {
        auto listed = cardinals(c, desk.root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        if (!listed.empty()) {
            return listed;
        }
    }
    Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, desk.root), nullptr));
    if (!tree) {
        return {};
    }
    auto* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// The server's time now, as the event of a property change on a window of our own says;
// window managers refuse activation requests without a real time.
xcb_timestamp_t server_time(const Desk& desk) {
    auto* c = desk.connection.get();
    xcb_window_t probe = xcb_generate_id(c);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An input-only 1x1 child of the root that asks for property-change events on itself.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, desk.root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // Appending zero bytes still counts as a change, so the server sends a PropertyNotify carrying
    // its current time without altering the name.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (Owned<xcb_generic_event_t> event{xcb_wait_for_event(c)}) {
        // The high bit marks events sent by another client, so masking it compares the event code
        // alone; other events that arrive first are dropped.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            time = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
            break;
        }
    }
    xcb_destroy_window(c, probe);
    return time;
}

} // namespace

std::vector<ClientWindow> client_windows() {
    auto desk = open_desk();
    if (!desk) {
        return {};
    }
    auto* c = desk->connection.get();
    xcb_atom_t pid_atom = atom(c, "_NET_WM_PID");
    std::vector<ClientWindow> windows;
    for (auto window : top_levels(*desk)) {
        auto pid = cardinals(c, window, pid_atom, XCB_ATOM_CARDINAL);
        if (!pid.empty()) {
            windows.push_back({window, static_cast<std::int64_t>(pid.front())});
        }
    }
    return windows;
}

bool activate_window(unsigned long window) {
    auto desk = open_desk();
    if (!desk) {
        return false;
    }
    auto* c = desk->connection.get();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = atom(c, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = server_time(*desk);
    message.data.data32[2] = XCB_NONE;
    // Goes to the root with the substructure masks, as EWMH asks, so the window manager receives
    // it rather than the target window.
    xcb_send_event(c, 0, desk->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // A round trip, so the message has reached the server before the connection closes.
    Owned<xcb_get_input_focus_reply_t> synced(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // True means only that the request reached the server, not that the window manager raised the
    // window.
    return true;
}

} // namespace pilloscope
