#pragma once
// The application's shared states, one per type. Start-up registers each state
// once; commands and background work look them up by type. The registry guards
// itself, so lookups may come from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace qx {

class StateRegistry {
 public:
  // Fails when a state of the same type is already registered.
  template <typename T>
  Status manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mu_);
    const std::type_index type(typeid(T));
    for (const auto& entry : entries_)
      if (entry.type == type)
        return err(std::string("state of type `") + type.name() + "` is already managed");
    entries_.push_back({type, std::static_pointer_cast<void>(std::move(state))});
    return ok();
  }

  // The state of type T, or null when none is registered.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    const std::type_index type(typeid(T));
    for (const auto& entry : entries_)
      if (entry.type == type) return std::static_pointer_cast<T>(entry.state);
    return nullptr;
  }

  // The registered types, in registration order.
  std::vector<std::type_index> types() const {
    std::lock_guard lock(mu_);
    std::vector<std::type_index> out;
    for (const auto& entry : entries_) out.push_back(entry.type);
    return out;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> state;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // a handful of states: a linear scan is cheapest
};

}  // namespace qx
