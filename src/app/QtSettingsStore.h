#pragma once
// CQtSettingsStore keeps the application's settings in an INI file through
// QSettings: ~/.config/Kestrovane/Kestrovane.conf ($XDG_CONFIG_HOME
// honoured), every value in the group "Settings"; a name with a "/" (such as
// "Open/Open3") lies in a sub-group ("Settings/Open"). Numbers are 32-bit
// integers, strings UTF-8. A file that cannot be read or written makes reads
// report missing values (defaults stay) and writes fail.
//
// The file may hold saved passwords, so it is private to the user: created
// (and, when found otherwise, set) with mode 0600, and its folder, when it
// is the program's own "Kestrovane" folder, 0700; each write keeps the mode.
//
// Thread-safe: every call takes one mutex (QSettings itself is not).

#include <QSettings>
#include <QString>
#include <mutex>

#include "platform/SettingsStore.h"

namespace kv::app {

class CQtSettingsStore final : public ISettingsStore {
  public:
    // The settings file of the user: $XDG_CONFIG_HOME (else ~/.config)
    // /Kestrovane/Kestrovane.conf.
    static QString DefaultFile();

    explicit CQtSettingsStore(const QString& file = DefaultFile());
    ~CQtSettingsStore() override;

    std::optional<int32_t> ReadNumber(std::string_view name) const override;
    std::optional<std::string> ReadString(std::string_view name) const override;
    bool WriteNumber(std::string_view name, int32_t value) override;
    bool WriteString(std::string_view name, std::string_view value) override;

    // Writes pending changes to the file; false when it cannot be written.
    bool Flush();
    QString FileName() const { return settings_.fileName(); }

    // Sets the modes described above on what exists; done at construction
    // and each flush. With create, a missing file (and the program's own
    // folder) is made, private from the start: done before the first write.
    static void MakePrivate(const QString& file, bool create);

  private:
    // Before the first write: the file exists, private, so that QSettings
    // keeps that mode when it replaces it.
    void PrepareForWriting();
    bool prepared_ = false;
    static QString Key(std::string_view name);

    mutable std::mutex mutex_;
    mutable QSettings settings_;
};

}  // namespace kv::app
