#pragma once
// Shared state objects, registered once at start and looked up by type. Each is a record
// behind its own mutex.

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

namespace pilloscope {

template <class T> struct Shared {
    std::mutex mutex;
    T value;
};

class StateRegistry {
public:
    // Registers the one object of type T; false when T is registered already.
    template <class T> bool add(std::string name, T initial) {
        auto [it, inserted] = objects_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) {
            return false;
        }
        auto object = std::make_shared<Shared<T>>();
        object->value = std::move(initial);
        it->second = object;
        order_.push_back(std::move(name));
        return true;
    }

    // The object of type T. Looking up a type that was never registered is a fault of the
    // program, caught at once.
    template <class T> Shared<T>& get() const {
        auto it = objects_.find(std::type_index(typeid(T)));
        if (it == objects_.end()) {
            std::abort();
        }
        return *static_cast<Shared<T>*>(it->second.get());
    }

    // The names given to add(), in registration order.
    [[nodiscard]] const std::vector<std::string>& order() const { return order_; }

private:
    std::map<std::type_index, std::shared_ptr<void>> objects_;
    std::vector<std::string> order_;
};

} // namespace pilloscope
