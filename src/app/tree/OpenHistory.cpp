#include "app/tree/OpenHistory.h"

#include <algorithm>

namespace kv::app {

void COpenHistory::Add(const QString& path) {
    if (path.isEmpty()) return;
    entries_.removeAll(path);
    entries_.push_back(path);
    // The list itself is bounded too, so a long session does not grow it
    // beyond what could ever be saved.
    while (entries_.size() > kKept) entries_.pop_front();
}

bool COpenHistory::Remove(const QString& path) {
    return entries_.removeAll(path) > 0;
}

void COpenHistory::Set(const QStringList& entries) {
    entries_.clear();
    for (const QString& e : entries) Add(e);
}

QStringList COpenHistory::NewestFirst() const {
    QStringList list = entries_;
    std::reverse(list.begin(), list.end());
    return list;
}

QStringList COpenHistory::ForSettings() const {
    return entries_.mid(std::max<qsizetype>(0, entries_.size() - kKept));
}

}  // namespace kv::app
