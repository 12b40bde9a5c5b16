#pragma once
// CDesktopNotifier tells the desktop about jobs that need the user while the
// window is out of sight: it sends a notification to the desktop's
// notification service (org.freedesktop.Notifications on the session bus)
// when a job finished, failed or waits for decisions, naming the job and its
// counts, with a "Show" action. A later notice of the same job replaces the
// earlier one on the screen. When the user picks the action (or the
// notification's body) the notifier emits showJobRequested with the job's
// id. Without a session bus or a notification service nothing is shown and
// nothing is reported: notifications are a convenience, never a condition.
// Calls to the service are asynchronous, so the window never waits for it.
//
// GUI thread only (a QObject living on the GUI thread).

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include "jobs/Job.h"

class QDBusPendingCallWatcher;

namespace kv::app {

class CDesktopNotifier final : public QObject {
    Q_OBJECT
  public:
    // What a notification says about a job.
    struct Notice {
        QString summary;
        QString body;
        bool urgent = false;  // a failed job
    };

    explicit CDesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);
    ~CDesktopNotifier() override;

    // The notice for a job whose run has just ended; false when the end is
    // nothing to tell (the user paused it, or the window closed).
    static bool NoticeFor(const CJob& job, Notice* notice);

    // Sends the notice of the job with id jobId, in place of that job's
    // previous notification. False when there is no session bus.
    bool Send(const QString& jobId, const Notice& notice);

    // The id the service gave the job's latest notification; 0 when none
    // is known.
    uint NotificationOf(const QString& jobId) const { return serverIds_.value(jobId, 0); }

  signals:
    // The user asked, through a notification, to see this job.
    void showJobRequested(const QString& jobId);

  private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

  private:
    void OnCapabilities(QDBusPendingCallWatcher* watcher);

    QDBusConnection bus_;
    // The service shows markup in the body: texts are escaped for it.
    bool bodyMarkup_ = false;
    QHash<QString, uint> serverIds_;
};

}  // namespace kv::app
