// Web views: the app:// scheme serving the asset table, the page bridge, the navigation lock
// and events to pages.

#include <libsoup/soup.h>

#include <memory>

#include <fmt/format.h>

#include "gtk_backend.hpp"
#include "pilloscope/platform/bridge.hpp"
#include "pilloscope/platform/json_text.hpp"

namespace pilloscope::platform {
namespace {

constexpr const char* origin_prefix = "app://localhost/";

constexpr const char* emit_body =
    "window.__PILLOSCOPE__ && window.__PILLOSCOPE__.__emit(ev, JSON.parse(payload))";

bool ours(const char* uri) {
    return uri && g_str_has_prefix(uri, origin_prefix);
}

const char* content_type(std::string_view path) {
    struct Kind {
        std::string_view suffix;
        const char* type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
    };
    for (const auto& kind : kinds) {
        if (path.ends_with(kind.suffix)) {
            return kind.type;
        }
    }
    return "application/octet-stream";
}

void respond(WebKitURISchemeRequest* request, guint status, const char* type, std::string_view body,
             const std::string& policy) {
    GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    // fetch() sees only these headers; set_content_type alone leaves its Content-Type empty.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    if (!policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (!ours(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* binding = static_cast<ViewBinding*>(data);
    binding->backend->receive_message(*binding, message, reply);
    return TRUE;
}

void on_call_finished(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error));
    GErrorPtr owned(error);
}

// A page's pending answer, released on the main thread whichever thread drops it last.
class PendingReply {
public:
    PendingReply(GtkBackend* backend, const ViewBinding& binding, WebKitScriptMessageReply* reply,
                 JSCContext* context)
        : backend_(backend), label_(binding.label), serial_(binding.serial),
          context_(static_cast<JSCContext*>(g_object_ref(context))),
          reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (backend_->is_main_thread()) {
            return;
        }
        // A posted task must be copyable, so it carries the bare handles and takes them over
        // when it runs; the reply goes before its context, as on the main thread.
        auto release = [context = context_.release(), reply = reply_.release()] {
            GObjectPtr<JSCContext> owned_context(context);
            ScriptReplyPtr owned_reply(reply);
        };
        // A post fails only once the main loop has ended, and then no task runs again. The
        // program is on its way out and the main thread serves no page any more, so the handles
        // are released here rather than held until the exit.
        if (!backend_->post(release)) {
            release();
        }
    }

    // Main thread only. An answer for a window that has gone (or been made anew under its
    // label) is dropped without touching anything of the old page.
    void deliver(const CommandResult& result) const {
        if (!backend_->view_alive(label_, serial_)) {
            return;
        }
        if (result) {
            std::string text = json_text(*result);
            GObjectPtr<JSCValue> value(jsc_value_new_from_json(context_.get(), text.c_str()));
            if (value) {
                webkit_script_message_reply_return_value(reply_.get(), value.get());
                return;
            }
            webkit_script_message_reply_return_error_message(reply_.get(), "unreadable result");
            return;
        }
        webkit_script_message_reply_return_error_message(reply_.get(), result.error().c_str());
    }

private:
    GtkBackend* backend_;
    std::string label_;
    std::uint64_t serial_;
    // Declared in this order so the reply is released before its context.
    GObjectPtr<JSCContext> context_;
    ScriptReplyPtr reply_;
};

} // namespace

std::expected<void, std::string> GtkBackend::start() {
    ask_renderer();
    // Ephemeral: no cookies, storage, caches or HSTS files in the user's folders.
    // WebKit's processes measure their own memory every 30 s by default, by reading all of
    // /proc/self/smaps: with a still page that is most of what wakes them. Our pages are small
    // and fixed, so a look every ten minutes is enough.
    std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>
        memory(webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_poll_interval(memory.get(), 600);
    webkit_website_data_manager_set_memory_pressure_settings(memory.get());
    GObjectPtr<WebKitWebsiteDataManager> storage(webkit_website_data_manager_new_ephemeral());
    context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                   storage.get(), "memory-pressure-settings",
                                                   memory.get(), nullptr)));
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        context_.get(), "app",
        [](WebKitURISchemeRequest* request, gpointer data) {
            static_cast<GtkBackend*>(data)->serve_asset(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    watch_display_connection();
    watch_session_bus();
    watch_compositor();
    watch_displays();

    // Before there is anything to clean up, so that a signal never ends the program without it.
    catch_ending_signals();
    auto icons = IconFolder::create(options_.runtime_folder);
    if (!icons) {
        return std::unexpected(icons.error());
    }
    icon_folder_ = std::move(*icons);
    return {};
}

void GtkBackend::serve_asset(WebKitURISchemeRequest* request) {
    if (!ours(webkit_uri_scheme_request_get_uri(request))) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                            "only app://localhost/ serves pages"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> body;
    if (path && pages_.assets) {
        body = pages_.assets(path);
    }
    if (!body) {
        respond(request, 404, "text/plain; charset=utf-8", "not found",
                pages_.content_security_policy);
        return;
    }
    respond(request, 200, content_type(path), *body, pages_.content_security_policy);
}

WebKitWebView* GtkBackend::make_view(const WindowOptions& options, ViewBinding* binding) {
    keep_still_on_software_rendering();
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Top frame only, and only our own origin: any other page the view could ever show
    // never sees the bridge object.
    const char* allow[] = {"app://localhost/*", nullptr};
    for (const auto& source : pages_.scripts) {
        UserScriptPtr script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    g_signal_connect(content.get(), "script-message-with-reply-received::bridge",
                     G_CALLBACK(on_bridge_message), binding);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "bridge",
                                                                           nullptr);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (options_.acceleration == Acceleration::always) {
        policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    } else if (options_.acceleration == Acceleration::on_demand) {
        policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    }
    webkit_settings_set_hardware_acceleration_policy(settings.get(), policy);
    compose_only_damage(settings.get());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content.get(), "settings",
                                              settings.get(), nullptr));
    if (options.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), binding);
    return view;
}

void GtkBackend::receive_message(const ViewBinding& binding, JSCValue* message,
                                 WebKitScriptMessageReply* reply) {
    auto* entry = find(binding.label);
    if (!entry || !ours(webkit_web_view_get_uri(entry->view))) {
        webkit_script_message_reply_return_error_message(reply, "not allowed from this page");
        return;
    }
    GCharPtr json(jsc_value_to_json(message, 0));
    auto parsed = json ? parse_bridge_message(json.get(), binding.label) : std::nullopt;
    if (!parsed) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    auto pending =
        std::make_shared<PendingReply>(this, binding, reply, jsc_value_get_context(message));
    Reply answer = once([this, pending](CommandResult result) {
        if (is_main_thread()) {
            pending->deliver(result);
        } else {
            (void)post([pending, result = std::move(result)] { pending->deliver(result); });
        }
    });
    WindowActions actions{[this](std::string_view window) { (void)close(window); },
                          [this](std::string_view window) { start_dragging(window); }};
    route_bridge_message(std::move(*parsed), answer, pages_, command_handler_, actions);
}

void GtkBackend::observe_motion_preference(const GtkWindowEntry& entry, const std::string& label) {
    if (!pages_.observe) {
        return;
    }
    // What the callback needs, whether or not the window is still there when it runs.
    struct Asked {
        PageObserver observe;
        std::string label;
    };
    auto asked = std::make_unique<Asked>(Asked{pages_.observe, label});
    webkit_web_view_evaluate_javascript(
        entry.view, "matchMedia('(prefers-reduced-motion: reduce)').matches", -1, nullptr,
        origin_prefix, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asked> owned(static_cast<Asked*>(data));
            GError* error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, &error));
            GErrorPtr owned_error(error);
            if (value && jsc_value_is_boolean(value.get())) {
                owned->observe("page", "prefers-reduced-motion", owned->label,
                               Json(jsc_value_to_boolean(value.get()) != FALSE));
            }
        },
        asked.release());
}

Status GtkBackend::emit(std::string_view event, std::string payload_json) {
    return on_main(
        "emit",
        [&]() -> Status {
            std::string name(event);
            if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
                !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()),
                                 nullptr)) {
                return std::unexpected("event text is not UTF-8");
            }
            for (auto& [label, entry] : windows_) {
                if (entry.page_gone || !ours(webkit_web_view_get_uri(entry.view))) {
                    continue;
                }
                // The event and its payload travel as arguments; nothing is spliced into
                // the script text.
                GVariantBuilder builder;
                g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&builder, "{sv}", "ev", g_variant_new_string(name.c_str()));
                g_variant_builder_add(&builder, "{sv}", "payload",
                                      g_variant_new_string(payload_json.c_str()));
                webkit_web_view_call_async_javascript_function(
                    entry.view, emit_body, -1, g_variant_builder_end(&builder), nullptr,
                    origin_prefix, nullptr, on_call_finished, nullptr);
            }
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

} // namespace pilloscope::platform
