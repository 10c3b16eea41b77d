/*
 * Runs one function on a new POSIX thread with the given stack size and waits for it to finish.
 */
#include "startup/startup_thread.hpp"

#include <pthread.h>

#include <cstring>

namespace pilloscope {

std::expected<void, std::string> run_with_stack(std::size_t stack_size,
                                                std::function<void()> work) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(std::strerror(error));
    }
    // Destroys the attribute object on every return path, including the failures after init.
    struct AttrGuard {
        pthread_attr_t* attributes;
        ~AttrGuard() { pthread_attr_destroy(attributes); }
    } guard{&attributes};
    if (int error = pthread_attr_setstacksize(&attributes, stack_size); error != 0) {
        return std::unexpected(std::strerror(error));
    }
    pthread_t thread;
    auto body = [](void* data) -> void* {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
    };
    // Passing the address of work is valid only because the join below keeps it alive until the
    // thread ends.
    if (int error = pthread_create(&thread, &attributes, body, &work); error != 0) {
        return std::unexpected(std::strerror(error));
    }
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    return {};
}

} // namespace pilloscope
