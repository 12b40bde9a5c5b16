#pragma once
// The application's settings as seen by the core: named values, each a
// 32-bit number or a UTF-8 string, under the application's settings key. The
// GUI binds this to its settings file; tests and the command line use
// CMemorySettingsStore. Implementations accept calls from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class ISettingsStore {
  public:
    virtual ~ISettingsStore() = default;

    // nullopt when the value is absent (or holds the other type).
    virtual std::optional<int32_t> ReadNumber(std::string_view name) const = 0;
    virtual std::optional<std::string> ReadString(std::string_view name) const = 0;
    // False when the value could not be stored.
    virtual bool WriteNumber(std::string_view name, int32_t value) = 0;
    virtual bool WriteString(std::string_view name, std::string_view value) = 0;
};

}  // namespace kv
