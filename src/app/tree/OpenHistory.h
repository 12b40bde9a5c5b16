#pragma once
// COpenHistory is the address bar's list of visited paths, oldest first.
// Adding a path removes an entry equal to it (exact comparison: Linux paths
// are case-sensitive) and appends it, so every path appears once and the
// newest is last. The settings keep the newest kKept entries.
// A plain value; not thread-safe.

#include <QString>
#include <QStringList>

namespace kv::app {

class COpenHistory {
  public:
    static constexpr int kKept = 20;

    void Add(const QString& path);
    // Forgets the entry equal to path; false when there is none.
    bool Remove(const QString& path);
    // Replaces the list with entries (oldest first); empty entries are
    // dropped, later duplicates win, only the newest kKept are kept.
    void Set(const QStringList& entries);
    // Oldest first.
    const QStringList& Entries() const { return entries_; }
    // Newest first, as the drop-down lists them.
    QStringList NewestFirst() const;
    // The newest kKept entries, oldest first, as the settings store them.
    QStringList ForSettings() const;

  private:
    QStringList entries_;
};

}  // namespace kv::app
