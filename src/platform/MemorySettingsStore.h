/*
 * Keeps every setting in one map whose value is either a 32-bit number or a string, so a name
 * holds one kind at a time; each call holds the one mutex for its whole body.
 */
#pragma once
// Settings kept in memory only: for tests and for front ends that keep no
// settings (the command line). Thread-safe: every call takes one mutex.

#include <map>
#include <mutex>
#include <variant>

#include "platform/SettingsStore.h"

namespace kv {

class CMemorySettingsStore final : public ISettingsStore {
  public:
    std::optional<int32_t> ReadNumber(std::string_view name) const override {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(name);
        // A name last written as a string reads as absent here; nothing is converted.
        if (it == values_.end() || !std::holds_alternative<int32_t>(it->second)) {
            return std::nullopt;
        }
        return std::get<int32_t>(it->second);
    }
    std::optional<std::string> ReadString(std::string_view name) const override {
        std::lock_guard lock(mutex_);
        const auto it = values_.find(name);
        if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) {
            return std::nullopt;
        }
        return std::get<std::string>(it->second);
    }
    bool WriteNumber(std::string_view name, int32_t value) override {
        std::lock_guard lock(mutex_);
        // Replaces an earlier value of either kind: writing a number over a string turns that name
        // into a number. It never fails.
        values_.insert_or_assign(std::string(name), value);
        return true;
    }
    bool WriteString(std::string_view name, std::string_view value) override {
        std::lock_guard lock(mutex_);
        values_.insert_or_assign(std::string(name), std::string(value));
        return true;
    }

    // True for a name of either kind.
    bool Has(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return values_.find(name) != values_.end();
    }

  private:
    mutable std::mutex mutex_;
    // std::less<> lets find take a string_view without building a std::string first.
    std::map<std::string, std::variant<int32_t, std::string>, std::less<>> values_;
};

}  // namespace kv
