// The address bar: its history (as the settings keep it and as the drop-down
// shows it), the ways to go, and folder-name completion while typing.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/tree/AddressBar.h"
#include "app/tree/FolderCompletionModel.h"
#include "app/tree/OpenHistory.h"
#include "platform/FileSystem.h"
#include "support/TreeBuilder.h"

using namespace kv;
using namespace kv::app;

class AddressBarTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row gives the paths added in order and the list expected oldest first; NewestFirst must
    // be its exact reverse. The last row adds /p0 to /p24, so the cap of 20 drops the five oldest,
    // /p0 to /p4, and keeps /p5 to /p24.
    void historyRules_data() {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("oldestFirst");
        QTest::newRow("new paths append") << QStringList{"/a", "/b"} << QStringList{"/a", "/b"};
        QTest::newRow("a visited path moves to the newest end")
            << QStringList{"/a", "/b", "/a"} << QStringList{"/b", "/a"};
        // Paths are compared as exact text, with no case folding and no slash trimming, so this
        // row and the next keep both entries.
        QTest::newRow("case differs: two paths on Linux")
            << QStringList{"/Data", "/data"} << QStringList{"/Data", "/data"};
        QTest::newRow("trailing slash is another text")
            << QStringList{"/a", "/a/"} << QStringList{"/a", "/a/"};
        QTest::newRow("empty ignored") << QStringList{"/a", "", "/b"} << QStringList{"/a", "/b"};
        QStringList many, last20;
        for (int i = 0; i < 25; ++i) many << QString("/p%1").arg(i);
        for (int i = 5; i < 25; ++i) last20 << QString("/p%1").arg(i);
        QTest::newRow("25 entries keep the newest 20") << many << last20;
    }
    // The same sequence is checked three ways: on COpenHistory directly, through the bar's
    // AddToHistory, and after a fresh bar takes the first bar's list through setHistory and must
    // hand it back unchanged.
    void historyRules() {
        QFETCH(QStringList, added);
        QFETCH(QStringList, oldestFirst);
        COpenHistory history;
        for (const QString& p : added) history.Add(p);
        QCOMPARE(history.ForSettings(), oldestFirst);
        QStringList newest = oldestFirst;
        std::reverse(newest.begin(), newest.end());
        QCOMPARE(history.NewestFirst(), newest);

        // The same through the bar, and back in through setHistory.
        CAddressBar bar;
        for (const QString& p : added) bar.AddToHistory(p);
        QCOMPARE(bar.history(), oldestFirst);
        CAddressBar restored;
        restored.setHistory(bar.history());
        QCOMPARE(restored.history(), oldestFirst);
    }

    // With 3 entries, keys Open3 to Open19 must hold empty text; with 25, only /p5 to /p24 are
    // written.
    void historyInTheSettingsFile_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("fewer than 20: the rest written empty") << 3;
        QTest::newRow("25: the newest 20") << 25;
    }
    void historyInTheSettingsFile() {
        QFETCH(int, count);
        QTemporaryDir dir;
        const QString file = dir.path() + "/Kestrovane.conf";
        QStringList added;
        for (int i = 0; i < count; ++i) added << QString("/p%1").arg(i);
        {
            // The bar and the writing QSettings live in an inner scope, so the settings object is
            // destroyed and its file written before a second QSettings reads it.
            CAddressBar bar;
            for (const QString& p : added) bar.AddToHistory(p);
            QSettings settings(file, QSettings::IniFormat);
            bar.SaveHistory(settings);
        }
        QSettings settings(file, QSettings::IniFormat);
        // first is the index of the oldest kept path: for 25 entries 25 - 20 = 5, so Open0 must
        // hold /p5; for 3 entries it is 0, and Open3 onward must be empty.
        const int first = std::max(0, count - 20);
        for (int i = 0; i < 20; ++i) {
            QString want = first + i < count ? added[first + i] : QString();
            QCOMPARE(settings.value(QString("Settings/Open/Open%1").arg(i)).toString(), want);
        }
        CAddressBar restored;
        restored.LoadHistory(settings);
        QCOMPARE(restored.history(), added.mid(first));
        // After loading, the edit field shows the newest path, the last one added.
        QCOMPARE(restored.text(), added.last());
    }

    void dropDownShowsNewestFirstAndStartsOnIt() {
        CAddressBar bar;
        // The input holds an empty entry and /mid twice, yet the combo keeps three distinct items,
        // newest first, and the text starts on the newest.
        bar.setHistory({"/old", "/mid", "", "/mid", "/new"});
        QComboBox* combo = bar.comboBox();
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QString("/new"));
        QCOMPARE(combo->itemText(1), QString("/mid"));
        QCOMPARE(combo->itemText(2), QString("/old"));
        QCOMPARE(bar.text(), QString("/new"));
        // Adding /old again moves it to the top instead of adding a fourth item, while history()
        // stays oldest first.
        bar.AddToHistory("/old");
        QCOMPARE(combo->itemText(0), QString("/old"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(bar.history(), (QStringList{"/mid", "/new", "/old"}));
    }

    void enterGoButtonAndCtrlGAskToNavigate() {
        CAddressBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The spy counts navigateRequested; Return, the go action and Ctrl+G must each add exactly
        // one.
        QSignalSpy spy(&bar, &CAddressBar::navigateRequested);
        // The spaces around the path are trimmed before the request goes out, as the first
        // argument shows.
        bar.setText("  /some/where ");
        QTest::keyClick(bar.comboBox()->lineEdit(), Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("/some/where"));
        bar.goAction()->trigger();
        QCOMPARE(spy.count(), 2);
        // The window is activated and the field focused before Ctrl+G, so the key press reaches
        // the bar.
        bar.activateWindow();
        bar.comboBox()->lineEdit()->setFocus();
        QTest::keyClick(bar.comboBox()->lineEdit(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(spy.count(), 3);
        // Text of only spaces trims to empty, so Go sends no request and the count stays at 3.
        bar.setText("   ");
        bar.Go();
        QCOMPARE(spy.count(), 3);  // nothing typed, nothing asked
    }

    // Enter on an entry of the open completion list: the list takes the key
    // and hands it to the field past any filter; the completed path is gone
    // to all the same.
    void enterOnACompletionNavigates() {
        QTemporaryDir dir;
        test::MakeDirs(dir.path().toStdString() + "/Photos");
        // The third argument gives the bar a real root folder holding Photos, so completion has
        // something to offer.
        CAddressBar bar(nullptr, nullptr, dir.path().toStdString());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.activateWindow();
        QLineEdit* edit = bar.comboBox()->lineEdit();
        edit->setFocus();
        QSignalSpy spy(&bar, &CAddressBar::navigateRequested);
        QTest::keyClicks(edit, dir.path() + "/Ph");
        // The completion list arrives after typing rather than at once, so QTRY polls until the
        // popup shows.
        QTRY_VERIFY(bar.completer()->popup()->isVisible());
        QAbstractItemView* popup = bar.completer()->popup();
        // Row 0 is made current so Return acts on Photos; the request must carry the full
        // completed path, not the typed /Ph.
        popup->setCurrentIndex(popup->model()->index(0, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), dir.path() + "/Photos");
    }

    // However long a visited path, the bar asks for a modest width: the main
    // window's width must not follow it.
    void longPathsDoNotWidenTheBar() {
        // 124 repetitions of the 23-character segment plus the leading slash give 2853 characters,
        // past the 2848 floor checked next.
        const QString longPath = "/" + QString("segment-of-a-long-path/").repeated(124);
        QVERIFY(longPath.size() >= 2848);
        CAddressBar bar;
        // The width is taken before any history exists and must stay the same after long entries
        // are added and the bar is shown.
        const int before = bar.sizeHint().width();
        bar.setHistory({"/short", longPath});
        bar.AddToHistory(longPath + "x");
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.sizeHint().width(), before);
        QVERIFY(bar.minimumSizeHint().width() < 600);
        QVERIFY(bar.comboBox()->sizeHint().width() < 600);
    }

    void shiftDeleteRemovesTheHighlightedEntry() {
        QTemporaryDir dir;
        const QString file = dir.path() + "/Kestrovane.conf";
        CAddressBar bar;
        bar.setHistory({"/old", "/typo-path", "/new"});
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The combo's popup is opened so the Delete keys go to its list view rather than to the
        // edit field.
        bar.comboBox()->showPopup();
        QAbstractItemView* view = bar.comboBox()->view();
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(view->model()->index(1, 0));  // newest first: "/typo-path"
        QTest::keyClick(view, Qt::Key_Delete);              // without Shift: nothing
        QCOMPARE(bar.history().size(), 3);
        // Shift+Delete removes /typo-path from the history and the combo, and later from the saved
        // file, while the text stays on the newest entry /new.
        QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(bar.history(), (QStringList{"/old", "/new"}));
        QCOMPARE(bar.comboBox()->count(), 2);
        QCOMPARE(bar.text(), QString("/new"));
        {
            QSettings settings(file, QSettings::IniFormat);
            bar.SaveHistory(settings);
        }
        QSettings settings(file, QSettings::IniFormat);
        CAddressBar restored;
        restored.LoadHistory(settings);
        QCOMPARE(restored.history(), (QStringList{"/old", "/new"}));
        // Removing what is not there changes nothing.
        bar.RemoveFromHistory("/never");
        QCOMPARE(bar.history().size(), 2);
    }

    // The temp folder holds two folders starting with Do, a file Doc.txt and a link DocLink to
    // Documents; only the two real folders may be listed.
    void completesFolderNamesOnly() {
        QTemporaryDir dir;
        std::string root = dir.path().toStdString();
        test::MakeDirs(root + "/Documents");
        test::MakeDirs(root + "/Downloads");
        test::WriteFile(root + "/Doc.txt", "x");
        IFileSystem::Default().CreateSymlink(root + "/Documents", root + "/DocLink");

        CAddressBar bar(nullptr, nullptr, root);
        CFolderCompletionModel* model = bar.completionModel();
        // listed fires once for each finished listing, so its count tells how many listings ran.
        QSignalSpy listed(model, &CFolderCompletionModel::listed);
        model->Update(dir.path() + "/Do");
        QTRY_COMPARE(listed.count(), 1);
        QCOMPARE(model->stringList(),
                 (QStringList{dir.path() + "/Documents", dir.path() + "/Downloads"}));

        // "~" keeps its typed form.
        model->Update("~/D");
        // The listed names exist only in the temp folder, so "~" resolves to the root given to the
        // bar's constructor.
        QTRY_COMPARE(listed.count(), 2);
        QCOMPARE(model->stringList(), (QStringList{"~/Documents", "~/Downloads"}));
        // Typing on in the same folder lists nothing new.
        model->Update("~/Dow");
        // Waiting 50 ms gives a stray listing time to arrive; the count staying at 2 shows that
        // ~/Dow, in a folder already listed, started no new listing.
        QTest::qWait(50);
        QCOMPARE(listed.count(), 2);
    }
};

// QTEST_MAIN supplies the application object that the shown widgets need.
QTEST_MAIN(AddressBarTest)
#include "AddressBarTest.moc"
