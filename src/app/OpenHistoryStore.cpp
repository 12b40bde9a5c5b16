/*
 * Keeps the address bar's history as a vector, oldest first, and maps it onto numbered settings
 * values. Load sends each stored value through Add, so duplicates in the file collapse to one
 * entry at the later position.
 */
#include "app/OpenHistoryStore.h"

#include <algorithm>

#include "platform/SettingsStore.h"

namespace kv::app {

std::string COpenHistoryStore::ValueName(int index) {
    return "Open/Open" + std::to_string(index);
}

void COpenHistoryStore::Add(const std::string& path) {
    entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
    entries_.push_back(path);
}

void COpenHistoryStore::Load(const ISettingsStore& settings) {
    for (int i = 0; i < kStoredEntries; ++i) {
        std::optional<std::string> value = settings.ReadString(ValueName(i));
        if (value && !value->empty()) Add(*value);
    }
}

bool COpenHistoryStore::Save(ISettingsStore& settings) const {
    // Only the newest 20 are written: with 25 entries, first is 5, and entries 5..24 go to
    // Open0..Open19.
    const size_t first = entries_.size() > kStoredEntries ? entries_.size() - kStoredEntries : 0;
    bool ok = true;
    int index = 0;
    for (size_t i = first; i < entries_.size(); ++i)
        ok = settings.WriteString(ValueName(index++), entries_[i]) && ok;
    // Blanks the slots left unused, so entries from an earlier, longer save do not return on the
    // next Load.
    for (; index < kStoredEntries; ++index) ok = settings.WriteString(ValueName(index), "") && ok;
    return ok;
}

}  // namespace kv::app
