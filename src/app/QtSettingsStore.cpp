#include "app/QtSettingsStore.h"

#include <QDir>
#include <cstdint>

namespace kv::app {

QString CQtSettingsStore::DefaultFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + "/Kestrovane/Kestrovane.conf";
}

CQtSettingsStore::CQtSettingsStore(const QString& file) : settings_(file, QSettings::IniFormat) {}

CQtSettingsStore::~CQtSettingsStore() {
    Flush();
}

QString CQtSettingsStore::Key(std::string_view name) {
    return QStringLiteral("Settings/") + QString::fromUtf8(name.data(), qsizetype(name.size()));
}

std::optional<int32_t> CQtSettingsStore::ReadNumber(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const QVariant value = settings_.value(Key(name));
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    // DWORD values: the full unsigned range reads back as its 32-bit pattern.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < INT32_MIN || number > UINT32_MAX) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(number));
}

std::optional<std::string> CQtSettingsStore::ReadString(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const QVariant value = settings_.value(Key(name));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

bool CQtSettingsStore::WriteNumber(std::string_view name, int32_t value) {
    std::lock_guard lock(mutex_);
    settings_.setValue(Key(name), value);
    return settings_.status() == QSettings::NoError && settings_.isWritable();
}

bool CQtSettingsStore::WriteString(std::string_view name, std::string_view value) {
    std::lock_guard lock(mutex_);
    settings_.setValue(Key(name), QString::fromUtf8(value.data(), qsizetype(value.size())));
    return settings_.status() == QSettings::NoError && settings_.isWritable();
}

bool CQtSettingsStore::Flush() {
    std::lock_guard lock(mutex_);
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

}  // namespace kv::app
