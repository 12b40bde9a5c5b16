#include "app/LauncherProgress.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace kv::app {

QString CLauncherProgress::ObjectPath(const QString& appUri) {
    // A D-Bus path element takes [A-Za-z0-9_] only: a digest of the URI
    // names the entry the same way in every run.
    const QByteArray digest =
        QCryptographicHash::hash(appUri.toUtf8(), QCryptographicHash::Md5).toHex().left(16);
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(digest);
}

CLauncherProgress::CLauncherProgress(const QDBusConnection& bus, const QString& appUri)
    : bus_(bus), appUri_(appUri), path_(ObjectPath(appUri)) {}

CLauncherProgress::~CLauncherProgress() = default;

bool CLauncherProgress::Show(int progressTenths, int waiting) {
    progressTenths = progressTenths < 0 ? -1 : std::min(progressTenths, 1000);
    waiting = std::max(waiting, 0);
    // Nothing was ever shown and nothing is to show: the entry stays as the
    // desktop made it.
    if (!sentOnce_ && progressTenths < 0 && waiting == 0) return false;
    if (sentOnce_ && progressTenths == progressTenths_ && waiting == waiting_) return false;
    if (!bus_.isConnected()) return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"),
                      progressTenths < 0 ? 0.0 : double(progressTenths) / 1000.0);
    properties.insert(QStringLiteral("progress-visible"), progressTenths >= 0);
    properties.insert(QStringLiteral("count"), qint64(waiting));
    properties.insert(QStringLiteral("count-visible"), waiting > 0);
    QDBusMessage signal = QDBusMessage::createSignal(
        path_, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << appUri_ << properties;
    if (!bus_.send(signal)) return false;
    sentOnce_ = true;
    progressTenths_ = progressTenths;
    waiting_ = waiting;
    return true;
}

}  // namespace kv::app
