// Saved passwords in a real keyring (run by run_with_keyring.sh on a private
// session bus with gnome-keyring-daemon): the store finds the service, a
// password confirmed with "Save password" goes into the keyring and not into
// the settings file, comes back at the next start, and passwords an earlier
// run left in the settings file move into the keyring. Outside that script
// (no keyring to talk to) every case skips.

#include <QFile>
#include <QtTest>

#include "app/QtSettingsStore.h"
#include "app/SecretServiceStore.h"
#include "crypto/PasswordHandler.h"
#include "crypto/Protect.h"

using namespace kv;
using namespace kv::app;

namespace {

// Confirms with a fixed password and "Save password" checked.
class SavingDialog final : public IPasswordDialog {
  public:
    explicit SavingDialog(std::string password) : password_(std::move(password)) {}
    bool Run(void*, PasswordDialogFields* fields) override {
        warned = fields->savesInSettingsFile;
        fields->password = password_;
        fields->savePassword = true;
        return true;
    }
    bool warned = true;

  private:
    std::string password_;
};

QByteArray FileText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class KeyringTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        if (qEnvironmentVariableIsEmpty("KV_KEYRING_TEST_REQUIRED"))
            QSKIP("no keyring: run through run_with_keyring.sh");
        QVERIFY2(CSecretServiceStore().Available(), "the keyring on the session bus answers");
    }

    void savedPasswordGoesToTheKeyringAndComesBack() {
        const QString file = QDir::tempPath() + "/kv-keyring-" +
                             QString::number(QCoreApplication::applicationPid()) + ".conf";
        QFile::remove(file);
        CSecretServiceStore keyring;
        {
            CQtSettingsStore settings(file);
            SavingDialog dialog("keyring-pw");
            CPasswordHandler handler(settings, dialog, &keyring);
            handler.LoadSettings();
            QVERIFY(handler.SavesToKeyring());
            std::string password;
            QVERIFY(handler.PromptWithParent(nullptr, "kv-keyring-test", &password, "/vault"));
            QVERIFY(!dialog.warned);
            QVERIFY(settings.Flush());
        }
        QCOMPARE(keyring.Lookup("kv-keyring-test").value_or(""), std::string("keyring-pw"));
        const QByteArray text = FileText(file);
        QVERIFY(text.contains("SavePassword=1"));
        QVERIFY(!text.contains("keyring-pw"));
        QVERIFY(!text.contains(
            QByteArray::fromStdString(Protect("keyring-pw", kSavedPasswordSecret).value())));
        {
            CQtSettingsStore settings(file);
            SavingDialog dialog("unused");
            CPasswordHandler handler(settings, dialog, &keyring);
            handler.LoadSettings();
            std::string back;
            QVERIFY(handler.Lookup("kv-keyring-test", &back));
            QCOMPARE(back, std::string("keyring-pw"));
        }
        QFile::remove(file);
    }

    void passwordsInTheSettingsFileMoveIntoTheKeyring() {
        const QString file = QDir::tempPath() + "/kv-keyring-move-" +
                             QString::number(QCoreApplication::applicationPid()) + ".conf";
        QFile::remove(file);
        CSecretServiceStore keyring;
        {
            CQtSettingsStore settings(file);
            settings.WriteNumber(kSettingSavePassword, 1);
            settings.WriteString(kSettingPassword,
                                 "bW92ZWQ=\t" + Protect("moved-pw", kSavedPasswordSecret).value());
            QVERIFY(settings.Flush());
        }
        {
            CQtSettingsStore settings(file);
            SavingDialog dialog("unused");
            CPasswordHandler handler(settings, dialog, &keyring);
            handler.LoadSettings();
            QVERIFY(settings.Flush());
        }
        QCOMPARE(keyring.Lookup("moved").value_or(""), std::string("moved-pw"));
        CQtSettingsStore settings(file);
        QCOMPARE(settings.ReadString(kSettingPassword).value_or("?"), std::string());
        QVERIFY(keyring.Remove("moved"));
        QVERIFY(!keyring.Lookup("moved"));
        QFile::remove(file);
    }
};

QTEST_MAIN(KeyringTest)
#include "KeyringTest.moc"
