#pragma once
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "protocol/Uuid.h"

namespace tessiva {

namespace detail {
struct ContextEntryBase {
    virtual ~ContextEntryBase() = default;
};
// Each thread's bindings, keyed by the context's key; a thread that ends drops them.
inline std::unordered_map<std::string, std::shared_ptr<ContextEntryBase>>& contextSlots() {
    thread_local std::unordered_map<std::string, std::shared_ptr<ContextEntryBase>> bindings;
    return bindings;
}
}  // namespace detail

// A dynamically scoped value: bound on the calling thread for the length of
// one call, visible to everything that call runs on the same thread.
template <typename T>
class SynchronousArchiveContext {
public:
    SynchronousArchiveContext() : key_("Tessiva.ArchiveContext." + newUuid()) {}
    SynchronousArchiveContext(const SynchronousArchiveContext&) = delete;
    SynchronousArchiveContext& operator=(const SynchronousArchiveContext&) = delete;

    const std::string& key() const { return key_; }

    // Runs body with value bound (an absent value hides any outer binding);
    // the previous binding comes back afterwards, also when body throws.
    template <typename Body>
    decltype(auto) withValue(std::optional<T> value, Body&& body) const {
        auto& bindings = detail::contextSlots();
        std::shared_ptr<detail::ContextEntryBase> previous;
        if (auto it = bindings.find(key_); it != bindings.end()) previous = it->second;
        if (value)
            bindings[key_] = std::make_shared<Entry>(std::move(*value));
        else
            bindings.erase(key_);
        Restore restore{key_, std::move(previous)};
        return std::forward<Body>(body)();
    }

    std::optional<T> get() const {
        auto& bindings = detail::contextSlots();
        auto it = bindings.find(key_);
        if (it == bindings.end()) return std::nullopt;
        if (auto* entry = dynamic_cast<Entry*>(it->second.get())) return entry->value;
        return std::nullopt;
    }

private:
    struct Entry : detail::ContextEntryBase {
        explicit Entry(T v) : value(std::move(v)) {}
        T value;
    };
    struct Restore {
        const std::string& key;
        std::shared_ptr<detail::ContextEntryBase> previous;
        ~Restore() {
            auto& bindings = detail::contextSlots();
            if (previous)
                bindings[key] = std::move(previous);
            else
                bindings.erase(key);
        }
    };
    std::string key_;
};

}  // namespace tessiva
