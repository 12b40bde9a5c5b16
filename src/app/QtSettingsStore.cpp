#include "app/QtSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>

namespace kv::app {

QString CQtSettingsStore::DefaultFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return base + "/Kestrovane/Kestrovane.conf";
}

namespace {

constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Made private before QSettings reads it. A file that does not exist yet is
// left so (a program that only hands its command line to the running window
// writes nothing); the first write creates it private.
const QString& Prepared(const QString& file) {
    CQtSettingsStore::MakePrivate(file, false);
    return file;
}

}  // namespace

void CQtSettingsStore::MakePrivate(const QString& file, bool create) {
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    // Only the program's own folder: a settings file given elsewhere (a
    // shared folder, a test's) leaves its folder as it is.
    const bool ownFolder = QFileInfo(folder).fileName() == QLatin1String("Kestrovane");
    if (ownFolder && create && !QDir(folder).exists()) QDir().mkpath(folder);
    if (ownFolder && QDir(folder).exists()) QFile::setPermissions(folder, kPrivateFolder);
    if (!info.exists()) {
        if (!create || !QDir(folder).exists()) return;
        // Created empty with the private mode at once; QSettings keeps the
        // mode of the file it replaces.
        QFile created(file);
        if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) created.close();
        return;
    }
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((QFile::permissions(file) & others) != 0) QFile::setPermissions(file, kPrivateFile);
}

CQtSettingsStore::CQtSettingsStore(const QString& file)
    : settings_(Prepared(file), QSettings::IniFormat) {}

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

void CQtSettingsStore::PrepareForWriting() {
    if (prepared_) return;
    MakePrivate(settings_.fileName(), true);
    prepared_ = true;
}

bool CQtSettingsStore::WriteNumber(std::string_view name, int32_t value) {
    std::lock_guard lock(mutex_);
    PrepareForWriting();
    settings_.setValue(Key(name), value);
    return settings_.status() == QSettings::NoError && settings_.isWritable();
}

bool CQtSettingsStore::WriteString(std::string_view name, std::string_view value) {
    std::lock_guard lock(mutex_);
    PrepareForWriting();
    settings_.setValue(Key(name), QString::fromUtf8(value.data(), qsizetype(value.size())));
    return settings_.status() == QSettings::NoError && settings_.isWritable();
}

bool CQtSettingsStore::Flush() {
    std::lock_guard lock(mutex_);
    settings_.sync();
    MakePrivate(settings_.fileName(), false);
    return settings_.status() == QSettings::NoError;
}

}  // namespace kv::app
