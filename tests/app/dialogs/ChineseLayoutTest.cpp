// Every text of the wizard and dialogs has a Chinese translation, and with it
// loaded no label, check box or button is cut: each is at least as wide as
// its text needs (and a wrapping label as tall), at the size the window
// opens with.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTranslator>
#include <QtTest>

#include "WizardHarness.h"
#include "app/dialogs/AboutDialog.h"
#include "app/dialogs/DialogFixDrivers.h"
#include "app/dialogs/DialogPasswordWindow.h"
#include "app/dialogs/ErrorListDialog.h"
#include "jobs/Job.h"

using namespace kv;
using kv::app::CDialogJob;

Q_DECLARE_METATYPE(kv::JobOperation)

namespace {

// The texts of `window`'s visible labels and buttons that do not fit.
QStringList ClippedTexts(QWidget* window) {
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        QString text;
        bool fits = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty()) continue;
            text = label->text();
            if (label->wordWrap())
                fits = label->height() >= label->heightForWidth(label->width());
            else
                fits = label->width() >= label->minimumSizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            text = button->text();
            fits = button->width() >= button->sizeHint().width();
        } else {
            continue;
        }
        if (!fits) clipped << text;
    }
    return clipped;
}

}  // namespace

class ChineseLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void wizardPages_data();
    void wizardPages();
    void dialogs();
    void pathCheckMessage();

  private:
    QTranslator translator_;
};

void ChineseLayoutTest::initTestCase() {
    QVERIFY(translator_.load(":/i18n/dialogs_zh_CN.qm"));
    QVERIFY(QApplication::installTranslator(&translator_));
    // Spot checks that the translation is in force.
    QCOMPARE(CDialogJob::OperationDisplayName(JobOperation::ENCRYPTNAME),
             QString::fromUtf8("加密文件名"));
}

void ChineseLayoutTest::wizardPages_data() {
    QTest::addColumn<JobOperation>("operation");
    for (int op = 0; op < kJobOperationCount; ++op)
        QTest::newRow(qPrintable(QString::number(op))) << JobOperation(op);
}

void ChineseLayoutTest::wizardPages() {
    QFETCH(JobOperation, operation);
    CJob job = kv::test::NewJob(operation, "/media/backup");
    job.password = "pw";
    job.name_template = "File_<#>";
    kv::test::WizardHarness w(job);
    QVERIFY(QTest::qWaitForWindowExposed(&w.Wizard()));
    while (true) {
        QTest::qWait(1);
        const QStringList clipped = ClippedTexts(w.Wizard().currentPage());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(" | ")));
        QVERIFY(w.Wizard().currentPage()->title().endsWith(QString::fromUtf8("任务")));
        if (w.CurrentId() == CDialogJob::kConfirmPage) break;
        QVERIFY2(w.Next(), qPrintable(w.Messages().join('\n')));
    }
}

void ChineseLayoutTest::dialogs() {
    FixedVolumeTable volumes({"/media/backup"});
    CJob job = kv::test::NewJob(JobOperation::COPY, "/media/gone");
    app::CDialogFixDrivers drivers(job, volumes);
    app::CDialogPasswordWindow password(PasswordDialogFields{"Holiday", "", false, false});
    // Asked for a folder's names with no keyring: the folder, the identifier
    // and the warning about the settings file.
    app::CDialogPasswordWindow folderPassword(
        PasswordDialogFields{"Private", "", false, true, "/home/ann/Documents/Vault", true});
    app::CAboutDialog about;
    app::CErrorListDialog errors(
        "/home/ann/Photos", {{"/home/ann/Photos/a.jpg", "Permission denied /media/usb/a.jpg"}});
    for (QDialog* dialog : {static_cast<QDialog*>(&drivers), static_cast<QDialog*>(&password),
                            static_cast<QDialog*>(&about), static_cast<QDialog*>(&errors),
                            static_cast<QDialog*>(&folderPassword)}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QStringList clipped = ClippedTexts(dialog);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(" | ")));
    }
    QCOMPARE(password.windowTitle(), QString::fromUtf8("输入密码"));
    QVERIFY(folderPassword.KeyringWarning()->isVisible());
    QVERIFY(folderPassword.KeyringWarning()->text().startsWith(
        QString::fromUtf8("没有正在运行的密钥环")));
    QCOMPARE(errors.windowTitle(), QString::fromUtf8("/home/ann/Photos 的错误"));
}

// A job whose output meets a source is refused on the Source page in
// Chinese, with both paths in the sentence.
void ChineseLayoutTest::pathCheckMessage() {
    CJob job = kv::test::NewJob(JobOperation::COPY);
    job.target = "/data";
    kv::test::WizardHarness w(job);
    QVERIFY(!w.Next());
    QCOMPARE(w.CurrentId(), int(CDialogJob::kSourcePage));
    QCOMPARE(w.Messages(),
             QStringList{QString::fromUtf8("目标 /data/photos 就是源 /data/photos 本身：任务会覆盖"
                                           "或删除它正在处理的文件。")});
}

QTEST_MAIN(ChineseLayoutTest)
#include "ChineseLayoutTest.moc"
