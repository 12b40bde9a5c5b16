#pragma once
// CLauncherProgress shows the job list's state on the program's launcher
// entry (a dock or task-bar button): the running job's progress as a bar and
// the number of jobs waiting to run as a badge, through the Update signal of
// com.canonical.Unity.LauncherEntry, which Plasma, Dash to Dock, Plank and
// others read. The entry is named by the desktop file's URI. A signal goes
// out only when what it shows changes (a tenth of a percent, the count or
// their visibility), so calling Show at every progress report costs nothing
// on the bus while nothing moves. Without a session bus it does nothing.
//
// GUI thread only (not thread-safe).

#include <QDBusConnection>
#include <QString>

namespace kv::app {

class CLauncherProgress final {
  public:
    // The URI of the desktop entry that the program installs.
    static constexpr const char* kAppUri = "application://org.kestrovane.Kestrovane.desktop";
    // The object path the signal is sent from: one per program, made from
    // the URI.
    static QString ObjectPath(const QString& appUri);

    explicit CLauncherProgress(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                               const QString& appUri = QString::fromLatin1(kAppUri));
    ~CLauncherProgress();
    CLauncherProgress(const CLauncherProgress&) = delete;
    CLauncherProgress& operator=(const CLauncherProgress&) = delete;

    // progressTenths: the running job's progress, 0..1000 tenths of a
    // percent, or negative when no job runs (the bar is hidden). waiting: the
    // jobs scheduled to run after it (no badge at 0). True when a signal was
    // sent.
    bool Show(int progressTenths, int waiting);
    // Hides the bar and the badge (the window closes).
    bool Clear() { return Show(-1, 0); }

  private:
    QDBusConnection bus_;
    QString appUri_;
    QString path_;
    bool sentOnce_ = false;
    int progressTenths_ = -1;
    int waiting_ = 0;
};

}  // namespace kv::app
