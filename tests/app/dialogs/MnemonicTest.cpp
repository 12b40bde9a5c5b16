// Access keys (the letter after '&', pressed with Alt) in every window of the
// desktop program, in English and in Chinese: in one window or wizard page
// no two controls share one, in one menu no two entries share one, and
// every menu entry has one. Two controls with one key make Alt+key reach
// only the first, so the user ticks the wrong box or leaves the page.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>
#include <functional>
#include <memory>

#include "AppTestSupport.h"
#include "WizardHarness.h"
#include "app/CommandIds.h"
#include "app/KestrovaneApp.h"
#include "app/KestrovaneFrame.h"
#include "app/LanguageChooser.h"
#include "app/dialogs/AboutDialog.h"
#include "app/dialogs/ConflictDialog.h"
#include "app/dialogs/DialogFixDrivers.h"
#include "app/dialogs/DialogPasswordWindow.h"
#include "app/dialogs/ErrorListDialog.h"
#include "app/dialogs/TemplateHelpDialog.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"

using namespace kv;
using kv::app::CDialogJob;

Q_DECLARE_METATYPE(kv::JobOperation)

namespace {

// The access key of a control's or entry's text ("Alt+N"), empty: none.
QString AccessKey(const QString& text) {
    return QKeySequence::mnemonic(text).toString(QKeySequence::PortableText);
}

// The texts in `window` that claim an access key: its visible buttons,
// labels that move the focus to a buddy, group boxes, tab titles, and a
// main window's menu titles. Disabled controls count: a check box enables
// them while the page is open.
QList<QPair<QString, QString>> KeyedTexts(QWidget* window) {
    QList<QPair<QString, QString>> texts;  // (key, text)
    auto add = [&](const QString& text) {
        const QString key = AccessKey(text);
        if (!key.isEmpty()) texts.append({key, text});
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(button->text());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->buddy() != nullptr) add(label->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            add(group->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->isTabVisible(i)) add(tabs->tabText(i));
            }
        }
    }
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        for (QAction* title : main->menuBar()->actions()) {
            if (title->isVisible()) add(title->text());
        }
    }
    return texts;
}

// "Alt+N: &Next > | Change &name" for each key that two texts claim.
QStringList Clashes(const QList<QPair<QString, QString>>& texts) {
    QMap<QString, QStringList> byKey;
    for (const auto& [key, text] : texts) byKey[key] << text;
    QStringList clashes;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        if (it.value().size() > 1) clashes << it.key() + ": " + it.value().join(" | ");
    }
    return clashes;
}

QStringList WindowClashes(QWidget* window) {
    QStringList clashes = Clashes(KeyedTexts(window));
    for (QString& clash : clashes) clash.prepend(window->windowTitle() + " - ");
    return clashes;
}

// A menu's faults: entries without an access key and keys two entries
// share, for the menu and the menus it opens.
QStringList MenuFaults(QMenu* menu) {
    QStringList faults;
    QList<QPair<QString, QString>> texts;
    for (QAction* entry : menu->actions()) {
        if (entry->isSeparator() || !entry->isVisible() || entry->text().isEmpty()) continue;
        const QString text = entry->text().section('\t', 0, 0);
        const QString key = AccessKey(text);
        if (key.isEmpty())
            faults << menu->title() + " - no access key: " + text;
        else
            texts.append({key, text});
        if (entry->menu() != nullptr) faults << MenuFaults(entry->menu());
    }
    for (const QString& clash : Clashes(texts)) faults << menu->title() + " - " + clash;
    return faults;
}

// Installs the language for the life of the scope, as the program does
// (its own texts and Qt's, for the wizard's buttons).
class LanguageScope {
  public:
    explicit LanguageScope(const QString& language) {
        const bool ok = chooser_.Install(
            *QCoreApplication::instance(),
            app::CLanguageChooser::Choose(app::CLanguageChooser::Available(QString()), language));
        if (!ok) qFatal("cannot install %s", qPrintable(language));
    }

  private:
    app::CLanguageChooser chooser_;
};

// Runs `open` and checks the windows it opens (modal ones while they run),
// closing each. Returns the clashes, or a fault when no window opened.
QStringList ClashesOfWindowsOpenedBy(const QString& what, const std::function<void()>& open) {
    QSet<QWidget*> before;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) before.insert(top);
    QStringList clashes;
    bool seen = false;
    auto inspect = [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || before.contains(top) || !top->isWindow() ||
                qobject_cast<QMenu*>(top) != nullptr || top->inherits("QTipLabel"))
                continue;
            seen = true;
            clashes << WindowClashes(top);
            top->close();
        }
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, inspect);
    timer.start(5);
    open();
    test::WaitFor([&] { return seen; }, 3000);
    inspect();
    if (!seen) clashes << what + " opened no window";
    return clashes;
}

// Whether a catalogue text marks an access key: "&" before a letter or digit
// ("&&" is a plain "&"; "<&>" of a template is no key).
bool MarksAccessKey(const QString& text) {
    static const QRegularExpression marked(QStringLiteral("(^|[^&])(&&)*&[A-Za-z0-9]"));
    return marked.match(text).hasMatch();
}

QStringList Languages() {
    return {QStringLiteral("en_US"), QStringLiteral("zh_CN")};
}

}  // namespace

class MnemonicTest : public QObject {
    Q_OBJECT
  private slots:
    void wizardPages_data();
    void wizardPages();
    void dialogs_data();
    void dialogs();
    void mainWindowAndMenus_data();
    void mainWindowAndMenus();
    void translationsKeepTheAccessKeys();
    void findsAClash();
};

void MnemonicTest::wizardPages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<JobOperation>("operation");
    QTest::addColumn<bool>("creating");
    for (const QString& language : Languages()) {
        for (int op = 0; op < kJobOperationCount; ++op) {
            for (bool creating : {true, false}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3")
                                             .arg(language)
                                             .arg(op)
                                             .arg(creating ? "new" : "edit")))
                    << language << JobOperation(op) << creating;
            }
        }
    }
}

// Each page of each operation's wizard, with its Back, Next, Finish and
// Cancel buttons, which belong to every page.
void MnemonicTest::wizardPages() {
    QFETCH(QString, language);
    QFETCH(JobOperation, operation);
    QFETCH(bool, creating);
    LanguageScope scope(language);
    CJob job = test::NewJob(operation, "/media/backup");
    job.password = "pw";
    job.name_template = "File_<#>";
    test::WizardHarness w(job, creating);
    QVERIFY(QTest::qWaitForWindowExposed(&w.Wizard()));
    while (true) {
        const QStringList clashes = WindowClashes(&w.Wizard());
        QVERIFY2(clashes.isEmpty(),
                 qPrintable(w.Wizard().currentPage()->subTitle() + ": " + clashes.join("; ")));
        if (w.CurrentId() == CDialogJob::kConfirmPage) break;
        QVERIFY2(w.Next(), qPrintable(w.Messages().join('\n')));
    }
}

void MnemonicTest::dialogs_data() {
    QTest::addColumn<QString>("language");
    for (const QString& language : Languages()) QTest::newRow(qPrintable(language)) << language;
}

void MnemonicTest::dialogs() {
    QFETCH(QString, language);
    LanguageScope scope(language);
    test::TempDir dir;
    FixedVolumeTable volumes({"/media/backup"});
    CJob job = test::NewJob(JobOperation::COPY, "/media/gone");
    app::CDialogFixDrivers drivers(job, volumes);
    app::CDialogPasswordWindow password(PasswordDialogFields{"Holiday", "", true, false});
    app::CAboutDialog about;
    app::CErrorListDialog errors("/home/ann/Photos",
                                 {{"/home/ann/Photos/a.jpg", "Permission denied"}});
    app::CConflictDialog conflicts(IFileSystem::Default(), dir / "none.decisions", nullptr);
    app::CTemplateHelpDialog templateHelp;
    for (QDialog* dialog : std::initializer_list<QDialog*>{&drivers, &password, &about, &errors,
                                                           &conflicts, &templateHelp}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QStringList clashes = WindowClashes(dialog);
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join("; ")));
    }
}

void MnemonicTest::mainWindowAndMenus_data() {
    dialogs_data();
}

// The main window with its menu titles, every menu it holds (the menu bar's
// and the shortcut menus), and the windows the Help menu opens.
void MnemonicTest::mainWindowAndMenus() {
    QFETCH(QString, language);
    LanguageScope scope(language);
    test::AppSandbox sandbox;
    app::AppOptions options;
    options.dataFolder = sandbox.Data();
    options.settingsFile = sandbox.SettingsFile();
    app::CKestrovaneApp application(options);
    QVERIFY(application.Open());
    app::CKestrovaneFrame frame(application, QString::fromStdString(sandbox.dir.path()));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    QStringList faults = WindowClashes(&frame);
    QSet<QMenu*> menus;
    for (QAction* title : frame.menuBar()->actions()) {
        if (title->menu() == nullptr) continue;
        if (AccessKey(title->text()).isEmpty())
            faults << "menu without access key: " + title->text();
        menus.insert(title->menu());
    }
    QVERIFY(menus.size() >= 4);
    for (QMenu* menu : frame.findChildren<QMenu*>()) {
        if (!menu->actions().isEmpty()) menus.insert(menu);
    }
    QVERIFY(menus.contains(&frame.JobContextMenu()));
    for (QMenu* menu : menus) {
        emit menu->aboutToShow();
        faults << MenuFaults(menu);
    }

    // The Help menu's windows ("..." entries open one).
    QMenu* help = nullptr;
    for (QAction* title : frame.menuBar()->actions())
        if (title->menu() != nullptr &&
            title->menu()->actions().contains(frame.Action(app::kCmdAbout)))
            help = title->menu();
    QVERIFY(help != nullptr);
    int opened = 0;
    for (QAction* entry : help->actions()) {
        if (entry->isSeparator() || !entry->text().section('\t', 0, 0).endsWith("...")) continue;
        ++opened;
        faults << ClashesOfWindowsOpenedBy(entry->text(), [entry] { entry->trigger(); });
    }
    QVERIFY(opened >= 2);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    frame.close();
}

// Every catalogue text with an access key keeps one in its Chinese
// translation, written as Qt's own translations do: "(&X)" after the text.
void MnemonicTest::translationsKeepTheAccessKeys() {
    const QRegularExpression chineseForm(QStringLiteral("\\(&[A-Za-z0-9]\\)"));
    QStringList faults;
    int keyed = 0;
    for (const QString& path : {QStringLiteral(KV_FRAME_TS), QStringLiteral(KV_DIALOGS_TS)}) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QXmlStreamReader xml(&file);
        QString source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                // Plural forms are child elements.
                const QString translation =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!MarksAccessKey(source)) {
                    if (MarksAccessKey(translation))
                        faults << "key not in the source: " + translation;
                    continue;
                }
                ++keyed;
                if (!chineseForm.match(translation).hasMatch())
                    faults << source + " -> " + translation;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(path + ": " + xml.errorString()));
    }
    QVERIFY(keyed > 40);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

// The check itself sees a clash of a check box and a label's buddy, and
// ignores a hidden control and a label without a buddy.
void MnemonicTest::findsAClash() {
    QWidget window;
    auto* box = new QCheckBox(QStringLiteral("Change &name"), &window);
    auto* label = new QLabel(QStringLiteral("&Numbering:"), &window);
    label->setBuddy(box);
    auto* hidden = new QCheckBox(QStringLiteral("&Nothing"), &window);
    hidden->hide();
    new QLabel(QStringLiteral("&No buddy"), &window);
    auto* other = new QCheckBox(QStringLiteral("&Other"), &window);
    Q_UNUSED(other);
    window.show();
    QCOMPARE(Clashes(KeyedTexts(&window)), QStringList{"Alt+N: Change &name | &Numbering:"});

    QMenu menu(QStringLiteral("&Edit"));
    menu.addAction(QStringLiteral("&Copy"));
    menu.addAction(QStringLiteral("&Cut"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Paste"));
    QCOMPARE(MenuFaults(&menu),
             (QStringList{"&Edit - no access key: Paste", "&Edit - Alt+C: &Copy | &Cut"}));
}

QTEST_MAIN(MnemonicTest)
#include "MnemonicTest.moc"
