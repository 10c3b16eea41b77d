#include "gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <ranges>
#include <string_view>
#include <system_error>

namespace pilloscope::platform {
namespace {

struct CloseXDisplay {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using XDisplayPtr = std::unique_ptr<::Display, CloseXDisplay>;

// An initialised EGL display; terminating it frees whatever was made on it.
class EglDisplay {
public:
    explicit EglDisplay(EGLDisplay display) : display_(display) {}
    EglDisplay(const EglDisplay&) = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;
    ~EglDisplay() {
        eglTerminate(display_);
        eglReleaseThread();
    }
    [[nodiscard]] EGLDisplay get() const { return display_; }

private:
    EGLDisplay display_;
};

// A surface or context made on `display`, destroyed with it.
template <class Handle, EGLBoolean (*destroy)(EGLDisplay, Handle)> class EglHandle {
public:
    EglHandle(EGLDisplay display, Handle handle) : display_(display), handle_(handle) {}
    EglHandle(const EglHandle&) = delete;
    EglHandle& operator=(const EglHandle&) = delete;
    ~EglHandle() {
        if (handle_) {
            destroy(display_, handle_);
        }
    }
    [[nodiscard]] Handle get() const { return handle_; }
    [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }

private:
    EGLDisplay display_;
    Handle handle_;
};
using EglSurface = EglHandle<EGLSurface, eglDestroySurface>;
using EglContext = EglHandle<EGLContext, eglDestroyContext>;

// Keeps a context current on this thread for as long as it lives.
class Current {
public:
    Current(EGLDisplay display, EGLSurface surface, EGLContext context)
        : display_(display),
          current_(eglMakeCurrent(display, surface, surface, context) == EGL_TRUE) {}
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    ~Current() {
        if (current_) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
    }
    [[nodiscard]] explicit operator bool() const { return current_; }

private:
    EGLDisplay display_;
    bool current_;
};

bool has_word(const char* list, std::string_view word) {
    if (!list) {
        return false;
    }
    return std::ranges::any_of(std::string_view(list) | std::views::split(' '),
                               [&](auto part) { return std::string_view(part) == word; });
}

// The EGL display for an X connection: by platform where EGL names its platforms (EGL 1.5 or
// its extensions), else the older way, which takes the X display as the native one.
EGLDisplay egl_display_for(::Display* x) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (has_word(client, "EGL_EXT_platform_x11") || has_word(client, "EGL_KHR_platform_x11")) {
        auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display) {
            return get_platform_display(EGL_PLATFORM_X11_EXT, x, nullptr);
        }
    }
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
}

std::optional<std::string> ask(const char* display_name) {
    XDisplayPtr x(XOpenDisplay(display_name));
    if (!x) {
        return std::nullopt;
    }
    EGLDisplay raw = egl_display_for(x.get());
    if (raw == EGL_NO_DISPLAY || eglInitialize(raw, nullptr, nullptr) != EGL_TRUE) {
        return std::nullopt;
    }
    EglDisplay display(raw);
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        return std::nullopt;
    }
    // No surface is needed to read a string; a 1×1 pbuffer where EGL insists on one.
    const bool surfaceless =
        has_word(eglQueryString(display.get(), EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    const EGLint config_wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                    surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglChooseConfig(display.get(), config_wanted, &config, 1, &configs) != EGL_TRUE ||
        configs < 1) {
        return std::nullopt;
    }
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EglSurface surface(display.get(), surfaceless
                                          ? EGL_NO_SURFACE
                                          : eglCreatePbufferSurface(display.get(), config, size));
    if (!surfaceless && !surface) {
        return std::nullopt;
    }
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EglContext context(display.get(),
                       eglCreateContext(display.get(), config, EGL_NO_CONTEXT, version));
    if (!context) {
        return std::nullopt;
    }
    Current current(display.get(), surface.get(), context.get());
    if (!current) {
        return std::nullopt;
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer) {
        return std::nullopt;
    }
    return std::string(renderer);
}

} // namespace

std::future<std::optional<std::string>> ask_gl_renderer(std::string display_name) {
    // EGL's current context belongs to the thread; asking on one of our own leaves the main
    // thread's as GTK and WebKit will find it.
    try {
        return std::async(std::launch::async, [name = std::move(display_name)] {
            return ask(name.empty() ? nullptr : name.c_str());
        });
    } catch (const std::system_error&) {
        // No thread to spare: no renderer found, which counts as software rendering.
        std::promise<std::optional<std::string>> none;
        none.set_value(std::nullopt);
        return none.get_future();
    }
}

} // namespace pilloscope::platform
