#pragma once
// COpenHistoryStore is the address bar's history of paths, oldest first. Adding a
// path first removes an equal entry, then appends it. The settings keep the
// last 20 entries in the sub-group "Open" as "Open0" (oldest) to "Open19";
// when fewer are kept, the remaining values are written empty, and empty
// values are skipped when loading. A plain value; not thread-safe.

#include <string>
#include <vector>

namespace kv {
class ISettingsStore;
}

namespace kv::app {

class COpenHistoryStore {
  public:
    static constexpr int kStoredEntries = 20;

    void Add(const std::string& path);
    const std::vector<std::string>& Entries() const { return entries_; }

    // Appends the non-empty stored values Open0 .. Open19 in order.
    void Load(const ISettingsStore& settings);
    // Writes the last 20 entries oldest first, then empties the rest.
    bool Save(ISettingsStore& settings) const;

    // The settings name of index i: "Open/Open<i>".
    static std::string ValueName(int index);

  private:
    std::vector<std::string> entries_;
};

}  // namespace kv::app
