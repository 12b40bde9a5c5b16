/*
 * Sends job notices to the freedesktop notification service over D-Bus and maps the service's
 * notification ids back to job ids. The constructor subscribes to the service's ActionInvoked and
 * NotificationClosed signals and asks for its capabilities without waiting; the reply decides
 * whether bodies are HTML-escaped. NoticeFor builds a summary and body from a job's state. Send
 * passes them to Notify with the job's last known id, so the service replaces that notification,
 * and records the id from the reply in serverIds_. An action on a known id emits showJobRequested,
 * and a close drops the mapping.
 */
#include "app/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "app/dialogs/DialogJob.h"
#include "jobs/JobText.h"

namespace kv::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action keys: "default" is a click on the notification itself.
const QString kDefaultAction = QStringLiteral("default");
const QString kShowAction = QStringLiteral("show");

}  // namespace

CDesktopNotifier::CDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // Without a connection nothing is subscribed or asked, and bodyMarkup_ stays false.
    if (!bus_.isConnected()) return;
    // The signals are matched by the service's name, so they keep arriving
    // when the service is started (or restarted) after the program.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
    // The answer comes later in OnCapabilities. Until then bodyMarkup_ is false, so a notice sent
    // before it arrives goes out unescaped.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &CDesktopNotifier::OnCapabilities);
}

CDesktopNotifier::~CDesktopNotifier() = default;

void CDesktopNotifier::OnCapabilities(QDBusPendingCallWatcher* watcher) {
    const QDBusPendingReply<QStringList> reply = *watcher;
    // An error reply leaves the flag as it was. The watcher is deleted later, not at once, because
    // it is still emitting the finished signal that called this slot.
    if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    watcher->deleteLater();
}

bool CDesktopNotifier::NoticeFor(const CJob& job, Notice* notice) {
    const CJobStatus& s = job.status;
    const QString operation = CDialogJob::JobDisplayName(job);
    // The first line names the sources; the second gives the counts, for example "7 of 10 items
    // done, 2 failed".
    QStringList lines{QString::fromStdString(SourcesText(job, false))};
    lines << tr("%1 of %2 items done, %3 failed").arg(s.processed).arg(s.total).arg(s.error_files);
    notice->urgent = false;
    // A finished job with failed files is still reported as finished; only the summary's wording
    // changes, and the notice is not urgent.
    if (job.state == JobState::FINISHED) {
        notice->summary = s.error_files > 0 ? tr("%1 finished with errors").arg(operation)
                                            : tr("%1 finished").arg(operation);
    } else if (job.state == JobState::ERROR) {
        // Only the ERROR state makes the notice urgent, and it adds the last error as a third line
        // when there is one.
        notice->summary = tr("%1 failed").arg(operation);
        notice->urgent = true;
        if (!s.last_error.empty()) lines << QString::fromStdString(s.last_error);
    } else if (job.state == JobState::PAUSED && s.decisions_waiting > 0) {
        notice->summary = tr("%1 waits for your decisions").arg(operation);
        lines << tr("Conflicts waiting for your decision: %1").arg(s.decisions_waiting);
    } else {
        // Paused by the user or by closing the window: the user knows.
        return false;
    }
    notice->body = lines.join('\n');
    return true;
}

bool CDesktopNotifier::Send(const QString& jobId, const Notice& notice) {
    if (!bus_.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // Notify takes actions as key and label pairs. Both keys carry the label Show, and
    // OnActionInvoked accepts either key, so a click on the body and a click on the button do the
    // same thing.
    const QStringList actions{kDefaultAction, tr("Show"), kShowAction, tr("Show")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.kestrovane.Kestrovane"));
    // Urgency is a byte: 1 normal, 2 critical (stays until dismissed).
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notice.urgent ? 2 : 1));
    // Notify's arguments in order are the application name, the id to replace, the icon, the
    // summary, the body, the actions, the hints and the expiry timeout. An id of 0, the default
    // when no id is recorded for the job, asks for a new notification. A timeout of -1 leaves the
    // expiry to the server.
    call << QStringLiteral("Kestrovane") << serverIds_.value(jobId, 0u)
         << QStringLiteral("kestrovane") << notice.summary
         << (bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body) << actions << hints
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, jobId](QDBusPendingCallWatcher* done) {
                // The returned id is stored for the job, so its next Send replaces this
                // notification. An error or a zero id leaves the job's earlier entry as it was.
                const QDBusPendingReply<uint> reply = *done;
                if (!reply.isError() && reply.value() != 0) serverIds_.insert(jobId, reply.value());
                done->deleteLater();
            });
    // True means only that the call went out, not that anything was shown; the reply is handled in
    // the lambda above when it arrives.
    return true;
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    if (action != kDefaultAction && action != kShowAction) return;
    // QHash::key scans every entry for the value and returns an empty QString when no job has that
    // id. That is the case for another program's notification or one already forgotten.
    const QString jobId = serverIds_.key(id);
    if (!jobId.isEmpty()) emit showJobRequested(jobId);
}

void CDesktopNotifier::OnNotificationClosed(uint id, uint /*reason*/) {
    const QString jobId = serverIds_.key(id);
    // Once a notification is closed its id can no longer be replaced, so the job's next notice
    // asks the service for a new one.
    if (!jobId.isEmpty()) serverIds_.remove(jobId);
}

}  // namespace kv::app
