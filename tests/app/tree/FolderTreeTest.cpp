// The folder tree on real temporary folders: check-box propagation and
// collection, the selection with and without check boxes, "Computer" with
// declared drives, cancelled enumerations, encrypted names, navigation,
// renaming, the order of entries, batches, and folders that jobs create.
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/tree/AddressBar.h"
#include "app/tree/BackupDriveBox.h"
#include "app/tree/FileClipboard.h"
#include "app/tree/FolderTreeModel.h"
#include "app/tree/FolderTreeView.h"
#include "app/tree/FolderView.h"
#include "app/tree/PathText.h"
#include "crypto/CryptoContext.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordHandler.h"
#include "platform/FileSystem.h"
#include "platform/MemorySettingsStore.h"
#include "platform/Path.h"
#include "platform/VolumeTable.h"
#include "support/TreeBuilder.h"
#include "tree/GatedFileSystem.h"

using namespace kv;
using namespace kv::app;
using test::GatedFileSystem;

namespace {

// The "Enter Password" dialog with scripted answers.
class FakeDialog final : public IPasswordDialog {
  public:
    // The answer is written into every request, and confirm is what every Run returns, so one
    // instance either always supplies the same password or always behaves as if the user
    // cancelled.
    explicit FakeDialog(std::string answer, bool confirm = true)
        : answer_(std::move(answer)), confirm_(confirm) {}
    // Records each prompt before answering it: the call count, and the identifier and folder the
    // password handler asked about, in call order. Tests read these to prove how often a dialog
    // appeared and what it named.
    bool Run(void*, PasswordDialogFields* fields) override {
        ++calls;
        identifiers.push_back(fields->identifier);
        folders.push_back(fields->folder);
        fields->password = answer_;
        return confirm_;
    }
    // Bumped once per Run; the tests compare it against 0, 1, 3 or 5 to prove that prompts did or
    // did not appear.
    int calls = 0;
    std::vector<std::string> identifiers;
    std::vector<std::string> folders;

  private:
    std::string answer_;
    bool confirm_;
};

}  // namespace

// Each test slot runs against a fresh temporary folder, because QtTest calls init() before every
// test function. Paths in the test data are relative to that folder, and "." stands for the folder
// itself.
class FolderTreeTest : public QObject {
    Q_OBJECT

  private:
    // Absolute path of the temporary folder. It is the model's home folder, and every relative
    // path in the helpers and the data rows is resolved against it.
    std::string root_;
    std::unique_ptr<QTemporaryDir> dir_;
    // The drives the model declares under "Computer". It starts empty for each test, and tests
    // that need drives replace it before the model or view is built.
    std::unique_ptr<FixedVolumeTable> volumes_;

    // Builds the model setup used by every test: the temporary folder as home, the current volume
    // table, folders only and check boxes on unless the arguments say otherwise. Callers may still
    // set batchSize, fileSystem or passwords on the returned value before constructing a model.
    // Only the raw pointer of the table is taken, so a test that needs drives must replace
    // volumes_ before calling this.
    CFolderTreeModel::Setup MakeSetup(bool showFiles = false, bool showCheckbox = true) {
        CFolderTreeModel::Setup s;
        s.homeFolder = root_;
        s.volumes = volumes_.get();
        s.showFiles = showFiles;
        s.showCheckbox = showCheckbox;
        return s;
    }

    // Lists index and waits until its children are all in.
    static void Load(CFolderTreeModel& model, const QModelIndex& index) {
        if (!model.IsLoaded(index)) model.FetchChildren(index);
        QTRY_VERIFY_WITH_TIMEOUT(model.IsLoaded(index), 10000);
    }
    // Loads depth-first and descends only into items of kind kFolder. Files, and links to folders
    // (which the model reports as files), are never expanded. rowCount is read again on each pass
    // because loading can add rows.
    static void LoadAll(CFolderTreeModel& model, const QModelIndex& index) {
        Load(model, index);
        for (int r = 0; r < model.rowCount(index); ++r) {
            QModelIndex child = model.index(r, 0, index);
            if (model.KindOf(child) == CFolderTreeModel::Kind::kFolder) LoadAll(model, child);
        }
    }
    // The item for a path relative to the home folder ("." for it).
    static QModelIndex At(CFolderTreeModel& model, const QString& relative) {
        QModelIndex index = model.HomeIndex();
        if (relative == ".") return index;
        for (const QString& part : relative.split('/')) {
            index = model.FindChild(index, part.toStdString());
            if (!index.isValid()) return {};
        }
        return index;
    }
    // Display texts of the rows in model order, so comparisons with it also check the sort order.
    static QStringList Children(CFolderTreeModel& model, const QModelIndex& parent) {
        QStringList names;
        for (int r = 0; r < model.rowCount(parent); ++r)
            names << model.data(model.index(r, 0, parent)).toString();
        return names;
    }
    // Turns absolute paths from the model into the test's notation. The home folder itself becomes
    // ".", and root_ + "/a/b" becomes "a/b". This lets the results be compared directly with the
    // data rows.
    QStringList Relative(const std::vector<std::string>& paths) const {
        QStringList out;
        for (const std::string& p : paths)
            out << (p == root_ ? QString(".") : QString::fromStdString(path::RelativeTo(p, root_)));
        return out;
    }
    // Each entry carries a two-character prefix that mid(2) strips off. "d:a/b/c" creates the
    // nested folders a, b and c. Any other prefix writes a file containing "x", with its missing
    // parent folders made by the helper.
    void Create(const QStringList& entries) {
        for (const QString& e : entries) {
            std::string p = root_ + "/" + e.mid(2).toStdString();
            if (e.startsWith("d:"))
                test::MakeDirs(p);
            else
                test::WriteFile(p, "x");
        }
    }

  private slots:
    void init() {
        // A new QTemporaryDir replaces the previous one, whose folder is removed by default when
        // it is destroyed, so no test sees another test's files.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path().toStdString();
        volumes_ = std::make_unique<FixedVolumeTable>(std::vector<std::string>{});
    }

    void topLevelIsHomeThenComputerWithDrives() {
        test::MakeDirs(root_ + "/d1");
        test::MakeDirs(root_ + "/d2");
        // The drives are declared in reverse name order, which shows that "Computer" keeps the
        // table's order instead of sorting.
        volumes_ = std::make_unique<FixedVolumeTable>(
            std::vector<std::string>{root_ + "/d2", root_ + "/d1"});
        CFolderTreeModel model(MakeSetup());
        // Exactly two top-level rows: the home folder first, then "Computer".
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.KindOf(model.index(0, 0)), CFolderTreeModel::Kind::kHome);
        QCOMPARE(model.PathOf(model.index(0, 0)), root_);
        QModelIndex computer = model.ComputerIndex();
        QCOMPARE(model.KindOf(computer), CFolderTreeModel::Kind::kComputer);
        // "/" comes before the declared drives, which then follow in table order.
        QCOMPARE(Children(model, computer), (QStringList{"/", QString::fromStdString(root_ + "/d2"),
                                                         QString::fromStdString(root_ + "/d1")}));
    }

    // Check-box rules on trees of real folders. Entries: "d:" folder, "f:"
    // file. Clicks: "+" checks, "-" unchecks, "*" clicks (toggles). States:
    // 0 unchecked, 1 partly checked, 2 checked.
    void checkBoxes_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("showFiles");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("sources");
        // Checking "a" checks each loaded folder below it. Home becomes partly checked because "z"
        // stays unchecked. Only "a" is a source, because its descendants are covered by it.
        QTest::newRow("checking a folder checks everything shown below it")
            << QStringList{"d:a/b/c", "d:a/d", "d:z"} << false << QStringList{"+a"}
            << QStringList{"a=2", "a/b=2", "a/b/c=2", "a/d=2", ".=1", "z=0"} << QStringList{"a"};
        // After "a" is checked, unchecking "a/b" turns "a" partly checked. The remaining checked
        // child "a/c" becomes the source instead of "a".
        QTest::newRow("unchecking one of two checked subfolders: parent partly checked")
            << QStringList{"d:a/b", "d:a/c", "d:z"} << false << QStringList{"+a", "-a/b"}
            << QStringList{"a=1", "a/b=0", "a/c=2"} << QStringList{"a/c"};
        // Both children are checked one by one, so "a" displays as checked. The sources remain the
        // two children, because "a" itself was never clicked.
        QTest::newRow("all children checked: parent checked, the children are the sources")
            << QStringList{"d:a/b", "d:a/c", "d:z"} << false << QStringList{"+a/b", "+a/c"}
            << QStringList{"a=2", ".=1"} << QStringList{"a/b", "a/c"};
        // With a single child folder, checking it makes the parent display as checked. The source
        // still stays the child.
        QTest::newRow("a parent of one checked child is checked, the child is the source")
            << QStringList{"d:a/b", "d:z"} << false << QStringList{"+a/b"}
            << QStringList{"a=2", "a/b=2", ".=1"} << QStringList{"a/b"};
        // Once "a/b" has been unchecked, checking it again does not restore "a" as the source. The
        // source becomes "a/b", while "a" still displays as checked.
        QTest::newRow("a checked folder whose child was unchecked and checked again: the child")
            << QStringList{"d:a/b", "d:z"} << false << QStringList{"+a", "-a/b", "+a/b"}
            << QStringList{"a=2", "a/b=2"} << QStringList{"a/b"};
        // The hidden file x.txt is not covered by checking "a/b", so "a" can only be partly
        // checked.
        QTest::newRow("files not shown keep the parent partly checked")
            << QStringList{"d:a/b", "f:a/x.txt", "d:z"} << false << QStringList{"+a/b"}
            << QStringList{"a=1", "a/b=2"} << QStringList{"a/b"};
        // Checking "a" itself covers the hidden file as well, so "a" is both checked and the
        // single source.
        QTest::newRow("a checked folder stands for its files not shown")
            << QStringList{"d:a/b", "f:a/x.txt", "d:z"} << false << QStringList{"+a"}
            << QStringList{"a=2", "a/b=2"} << QStringList{"a"};
        // With files shown, checking every child, file included, makes "a" display as checked. The
        // sources remain the two items that were clicked.
        QTest::newRow("files shown: checking child and file checks the parent")
            << QStringList{"d:a/b", "f:a/x.txt", "d:z"} << true << QStringList{"+a/b", "+a/x.txt"}
            << QStringList{"a=2", "a/x.txt=2"} << QStringList{"a/b", "a/x.txt"};
        // Only x.txt is checked. The unchecked y.txt and "a/b" keep "a" partly checked, and the
        // file alone is the source.
        QTest::newRow("files shown: a checked file is a source of its own")
            << QStringList{"d:a/b", "f:a/x.txt", "f:a/y.txt", "d:z"} << true
            << QStringList{"+a/x.txt"} << QStringList{"a=1", "a/b=0"} << QStringList{"a/x.txt"};
        // A folder with nothing below it still gets a box and can be a source.
        QTest::newRow("a folder without subfolders has a box")
            << QStringList{"d:a", "d:z"} << false << QStringList{"+a"} << QStringList{"a=2", ".=1"}
            << QStringList{"a"};
        // Unchecking "a" clears every level below it and brings home back to unchecked. No sources
        // remain.
        QTest::newRow("unchecking the parent clears everything below")
            << QStringList{"d:a/b/c", "d:z"} << false << QStringList{"+a", "-a"}
            << QStringList{"a=0", "a/b=0", "a/b/c=0", ".=0"} << QStringList{};
        // The click is computed from state 1 (partly checked), which is not Qt::Checked, so it
        // sends Checked. "a" then becomes the single source and its other child is checked too.
        QTest::newRow("a click on a partly checked item checks it")
            << QStringList{"d:a/b", "d:a/c", "d:z"} << false << QStringList{"+a/b", "*a"}
            << QStringList{"a=2", "a/c=2"} << QStringList{"a"};
        // A click on a checked item sends Unchecked, which clears its children as well.
        QTest::newRow("a click on a checked item unchecks it")
            << QStringList{"d:a/b", "d:z"} << false << QStringList{"+a", "*a"}
            << QStringList{"a=0", "a/b=0"} << QStringList{};
        // When every top-level folder is checked, home displays as checked. The sources remain "a"
        // and "z", not the home folder.
        QTest::newRow(
            "everything checked: the home folder shows checked, its folders are the sources")
            << QStringList{"d:a/b", "d:z"} << false << QStringList{"+a", "+z"} << QStringList{".=2"}
            << QStringList{"a", "z"};
    }
    // Runs one data row: it creates the entries, loads the whole tree, then feeds each click
    // through setData on CheckStateRole, exactly as a box click would.
    void checkBoxes() {
        QFETCH(QStringList, entries);
        QFETCH(bool, showFiles);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, states);
        QFETCH(QStringList, sources);
        Create(entries);
        CFolderTreeModel model(MakeSetup(showFiles));
        LoadAll(model, model.HomeIndex());
        for (const QString& click : clicks) {
            QModelIndex index = At(model, click.mid(1));
            QVERIFY2(index.isValid(), qPrintable(click));
            // '+' sends Checked and '-' sends Unchecked. '*' is resolved below: a checked item
            // gets Unchecked, while states 0 and 1 get Checked.
            int state = click[0] == '+' ? Qt::Checked : Qt::Unchecked;
            if (click[0] == '*')  // what a click on the box sends
                state = model.data(index, Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked
                                                                                     : Qt::Checked;
            // Every click must be accepted. A refused setData would leave the later state checks
            // meaningless.
            QVERIFY(model.setData(index, state, Qt::CheckStateRole));
        }
        for (const QString& s : states) {
            // "a/b=2" splits into a path and an expected Qt::CheckState value (0, 1 or 2), which
            // is compared with the role's integer.
            QStringList kv = s.split('=');
            QModelIndex index = At(model, kv[0]);
            QVERIFY2(index.isValid(), qPrintable(s));
            QVERIFY2(model.data(index, Qt::CheckStateRole).toInt() == kv[1].toInt(), qPrintable(s));
        }
        // The comparison is ordered, so CheckedPaths must return the sources in the order the row
        // lists them.
        QCOMPARE(Relative(model.CheckedPaths()), sources);
    }

    // Refresh relists a loaded tree. A folder checked as a whole must stay the single source, and
    // a subfolder that appeared on disk meanwhile must arrive checked as part of it.
    void refreshKeepsACheckedFolderWhole() {
        Create({"d:a/b", "f:a/x.txt", "d:z"});
        CFolderView view(MakeSetup());
        CFolderTreeModel& model = *view.model();
        LoadAll(model, model.HomeIndex());
        model.setData(At(model, "a"), Qt::Checked, Qt::CheckStateRole);
        test::MakeDirs(root_ + "/a/c");
        view.Refresh();
        // Rows can appear before the relisting has fully settled, so the test waits first for "c"
        // and then for Busy to clear before it reads any check state.
        QTRY_COMPARE(Children(model, At(model, "a")), (QStringList{"b", "c"}));
        QTRY_VERIFY(!model.Busy());
        // Still the whole folder, its file included; the new folder is part of it.
        QCOMPARE(model.data(At(model, "a"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model.data(At(model, "a/c"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(Relative(model.CheckedPaths()), QStringList{"a"});
    }

    // "a" is checked while its children are not listed yet. The rows that arrive later must
    // already carry the check, and "a" stays the only source.
    void childrenOfACheckedFolderArriveChecked() {
        Create({"d:a/b", "d:a/c", "d:z"});
        CFolderTreeModel model(MakeSetup());
        Load(model, model.HomeIndex());
        QModelIndex a = At(model, "a");
        model.setData(a, Qt::Checked, Qt::CheckStateRole);
        Load(model, a);
        QCOMPARE(model.data(At(model, "a/b"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model.data(At(model, "a/c"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(Relative(model.CheckedPaths()), QStringList{"a"});
    }

    // Checking "Computer" selects every drive, "/" included. Copy is allowed for the selection,
    // but delete is not, because the items are drive roots.
    void computerYieldsEveryDriveWithCheckBoxes() {
        test::MakeDirs(root_ + "/d1");
        test::MakeDirs(root_ + "/d2");
        volumes_ = std::make_unique<FixedVolumeTable>(
            std::vector<std::string>{root_ + "/d1", root_ + "/d2"});
        CFolderView view(MakeSetup());
        CFolderTreeModel& model = *view.model();
        QModelIndex computer = model.ComputerIndex();
        model.setData(computer, Qt::Checked, Qt::CheckStateRole);
        std::vector<std::string> paths;
        QVERIFY(view.GetSelection(&paths));
        QCOMPARE(paths, (std::vector<std::string>{"/", root_ + "/d1", root_ + "/d2"}));
        QCOMPARE(view.SelectionCount(), 3);
        QVERIFY(view.SelectionAllows(CFolderTreeModel::kCanCopy));
        QVERIFY(!view.SelectionAllows(CFolderTreeModel::kCanDelete));  // drive roots

        // One drive unchecked: "Computer" partly checked, the others remain.
        model.setData(model.index(0, 0, computer), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(model.data(computer, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QVERIFY(view.GetSelection(&paths));
        QCOMPARE(paths, (std::vector<std::string>{root_ + "/d1", root_ + "/d2"}));

        // After ClearSelection, GetSelection returns false, the count is 0, and no action is
        // allowed.
        view.ClearSelection();
        QVERIFY(!view.GetSelection(&paths));
        QCOMPARE(view.SelectionCount(), 0);
        QVERIFY(!view.SelectionAllows(CFolderTreeModel::kCanCopy));
    }

    void selectionWithoutCheckBoxesIsTheSelectedItem() {
        Create({"d:a/b", "f:a/x.txt"});
        test::MakeDirs(root_ + "/d1");
        volumes_ = std::make_unique<FixedVolumeTable>(std::vector<std::string>{root_ + "/d1"});
        // With check boxes off, CheckStateRole returns an empty QVariant, and the selection is
        // just the tree's current item.
        CFolderView view(MakeSetup(false, false));
        CFolderTreeModel& model = *view.model();
        QVERIFY(model.data(model.HomeIndex(), Qt::CheckStateRole).isNull());
        std::vector<std::string> paths;
        // The view starts on "Computer", which yields nothing.
        QCOMPARE(view.treeView()->currentIndex(), model.ComputerIndex());
        QVERIFY(!view.GetSelection(&paths));
        QCOMPARE(view.SelectionCount(), 0);

        // Row 1 under "Computer" is the declared drive d1, since row 0 is "/".
        view.treeView()->setCurrentIndex(model.index(1, 0, model.ComputerIndex()));
        QVERIFY(view.GetSelection(&paths));
        QCOMPARE(paths, std::vector<std::string>{root_ + "/d1"});
        // A drive root may not be moved.
        QVERIFY(!view.SelectionAllows(CFolderTreeModel::kCanMove));

        // The home item must be loaded before At can find "a" under it.
        Load(model, model.HomeIndex());
        view.treeView()->setCurrentIndex(At(model, "a"));
        QVERIFY(view.GetSelection(&paths));
        QCOMPARE(paths, std::vector<std::string>{root_ + "/a"});
        QCOMPARE(view.SelectionCount(), 1);
        // An ordinary folder allows both moving and deleting, and SelectedFolder returns its
        // absolute path.
        QVERIFY(view.SelectionAllows(CFolderTreeModel::kCanMove | CFolderTreeModel::kCanDelete));
        QCOMPARE(view.SelectedFolder(), root_ + "/a");
    }

    // Turning files on rebuilds the tree and drops every check, so the count falls from 1 to 0 and
    // the tree must be loaded again. Turning check boxes off and back on drops the checks made
    // after the rebuild as well.
    void switchesRebuildAndDropChecks() {
        Create({"d:a/b", "f:a/x.txt", "d:z"});
        CFolderView view(MakeSetup());
        CFolderTreeModel& model = *view.model();
        LoadAll(model, model.HomeIndex());
        model.setData(At(model, "a"), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(view.SelectionCount(), 1);
        view.SetShowFiles(true);
        QCOMPARE(view.SelectionCount(), 0);
        LoadAll(model, model.HomeIndex());
        QVERIFY(At(model, "a/x.txt").isValid());
        model.setData(At(model, "a"), Qt::Checked, Qt::CheckStateRole);
        view.SetShowCheckbox(false);
        // While check boxes are off, the home item has no check state at all.
        QVERIFY(model.data(model.HomeIndex(), Qt::CheckStateRole).isNull());
        view.SetShowCheckbox(true);
        QCOMPARE(view.SelectionCount(), 0);
    }

    void foldersFirstThenNaturalOrder() {
        // The names are chosen to test the sort: mixed case, numbers of different lengths, a
        // hidden file, and a link.
        Create({"f:file10", "f:file9", "f:File1", "d:zeta", "d:Alpha", "d:beta2", "d:beta10",
                "f:.hidden"});
        // A link to a folder is not a folder.
        IFileSystem::Default().CreateSymlink(root_ + "/zeta", root_ + "/alink");
        CFolderTreeModel model(MakeSetup(true));
        Load(model, model.HomeIndex());
        // Folders come first, then files. Within each group the order ignores case and compares
        // runs of digits as numbers, so beta2 comes before beta10 and file9 before file10; names
        // starting with a dot come first. The link to "zeta" sorts among the files.
        QCOMPARE(Children(model, model.HomeIndex()),
                 (QStringList{"Alpha", "beta2", "beta10", "zeta", ".hidden", "alink", "File1",
                              "file9", "file10"}));
        // The link is reported as a file and has no expand arrow, so the tree never descends
        // through it.
        QCOMPARE(model.KindOf(At(model, "alink")), CFolderTreeModel::Kind::kFile);
        QVERIFY(!model.hasChildren(At(model, "alink")));

        // A second model with files hidden shows only the four real folders. Both the link and the
        // files are gone.
        CFolderTreeModel foldersOnly(MakeSetup(false));
        Load(foldersOnly, foldersOnly.HomeIndex());
        QCOMPARE(Children(foldersOnly, foldersOnly.HomeIndex()),
                 (QStringList{"Alpha", "beta2", "beta10", "zeta"}));
    }

    // With batchSize 5, the 23 subfolders of "big" must arrive as several insertions. The spy is
    // connected only after home is loaded, so it counts the batches for "big" alone.
    void largeFolderArrivesInBatches() {
        for (int i = 0; i < 23; ++i) test::MakeDirs(root_ + "/big/f" + std::to_string(i));
        test::MakeDirs(root_ + "/z");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.batchSize = 5;
        CFolderTreeModel model(setup);
        Load(model, model.HomeIndex());
        QModelIndex big = At(model, "big");
        // "big" is checked before its listing, so every batch, the last one included, must inherit
        // the check.
        model.setData(big, Qt::Checked, Qt::CheckStateRole);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        Load(model, big);
        // 23 rows in batches of 5 means four full batches and one batch of 3.
        QCOMPARE(inserted.count(), 5);  // 5 + 5 + 5 + 5 + 3
        QCOMPARE(model.rowCount(big), 23);
        // Because digits compare as numbers, "f22" sorts last, after "f9" and "f10".
        QCOMPARE(model.data(model.index(22, 0, big)).toString(), QString("f22"));
        QCOMPARE(model.data(model.index(22, 0, big), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The checked rows that arrived in batches do not become sources; "big" covers them.
        QCOMPARE(Relative(model.CheckedPaths()), QStringList{"big"});
    }

    // A listing of "slow" is held at the gate. Collapsing "slow" while it is held must abandon
    // that listing, so no rows arrive and the folder is still fetchable.
    void collapseCancelsTheEnumeration() {
        Create({"d:slow/a/x", "d:slow/b/y", "d:slow/c"});
        GatedFileSystem fs(root_ + "/slow");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.fileSystem = &fs;
        CFolderView view(setup);
        CFolderTreeModel& model = *view.model();
        // Home is listed before the gate is armed, so only the later listing of "slow" is held.
        Load(model, model.HomeIndex());
        QModelIndex slow = At(model, "slow");
        fs.Arm();
        // Home is expanded first so that the "slow" row exists in the view and can be expanded.
        view.treeView()->expand(model.HomeIndex());
        view.treeView()->expand(slow);
        QTRY_VERIFY(fs.Entered());
        // Exactly one enumeration is running when the collapse happens.
        QCOMPARE(model.EnumerationsInFlight(), 1);
        view.treeView()->collapse(slow);
        fs.Open();
        // Opening the gate lets the abandoned worker run on. The test then waits until it has
        // finished before checking that it listed nothing further.
        QTRY_COMPARE(model.EnumerationsInFlight(), 0);
        // The worker stopped before looking into any child, and nothing came.
        QCOMPARE(fs.ListingsBelowGate(), 0);
        QCOMPARE(model.rowCount(slow), 0);
        // The abandoned listing leaves "slow" unloaded, so canFetchMore is still true and a new
        // expand lists it again.
        QVERIFY(model.canFetchMore(slow));
        // Expanding again lists it afresh.
        view.treeView()->expand(slow);
        QTRY_VERIFY(model.IsLoaded(slow));
        QCOMPARE(Children(model, slow), (QStringList{"a", "b", "c"}));
    }

    // A rebuild, here caused by SetShowFiles, happens while the listing of "slow" is held. When
    // the gate opens, that old listing must be discarded instead of being inserted into the new
    // tree.
    void rebuildDropsEnumerationsInFlight() {
        Create({"d:slow/a"});
        GatedFileSystem fs(root_ + "/slow");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.fileSystem = &fs;
        CFolderTreeModel model(setup);
        Load(model, model.HomeIndex());
        fs.Arm();
        model.FetchChildren(At(model, "slow"));
        QTRY_VERIFY(fs.Entered());
        model.SetShowFiles(true);
        fs.Open();
        QTRY_COMPARE(model.EnumerationsInFlight(), 0);
        // The rebuilt tree has not been listed yet, so home has no rows. This also shows that
        // nothing from the old listing leaked in.
        QCOMPARE(model.rowCount(model.HomeIndex()), 0);  // the new tree is not listed yet
    }

    void unreadableFolderShowsNoChildrenAndSaysWhy() {
        Create({"d:locked/a"});
        // Only the listing failure of "locked" is set up for this test. The gate path lies under
        // none of the test folders.
        GatedFileSystem fs("/nonexistent-gate");
        fs.Arm();
        fs.FailListing(root_ + "/locked");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.fileSystem = &fs;
        CFolderTreeModel model(setup);
        // The spy is connected before any listing so that it catches the failure signal.
        QSignalSpy failed(&model, &CFolderTreeModel::operationFailed);
        Load(model, model.HomeIndex());
        QModelIndex locked = At(model, "locked");
        Load(model, locked);
        QCOMPARE(model.rowCount(locked), 0);
        // A folder that fails to list has no rows and no expand arrow.
        QVERIFY(!model.hasChildren(locked));
        QCOMPARE(failed.count(), 1);
        // The failure is reported once, with a message that contains the folder's path. The
        // system's error text appears in the folder's tooltip.
        QVERIFY(failed.at(0).at(0).toString().contains(QString::fromStdString(root_ + "/locked")));
        QVERIFY(model.data(locked, Qt::ToolTipRole).toString().contains("Permission denied"));
    }

    void encryptedNamesShownPlainAfterOnePrompt() {
        // A header is written in "vault" for the password "secret" and the identifier "photos".
        // Three folders get encrypted names, and "Plain" stays readable.
        auto context = CCryptoContext::CreateWithCounter("secret", "photos", kNameCounterBlock);
        QVERIFY(context);
        test::MakeDirs(root_ + "/vault");
        std::string headerPath;
        QCOMPARE(EnsureHeaderFile(IFileSystem::Default(), *context, root_ + "/vault", &headerPath),
                 HeaderOutcome::kReady);
        for (const char* plain : {"Holiday", "Birthday", "Garden"}) {
            std::string name;
            QCOMPARE(EncryptItemName(*context, plain, true, &name), kNameDone);
            test::MakeDirs(root_ + "/vault/" + name);
        }
        test::MakeDirs(root_ + "/vault/Plain");

        CMemorySettingsStore settings;
        // The dialog always answers with the right password, so a single prompt should be enough.
        FakeDialog dialog("secret");
        CPasswordHandler passwords(settings, dialog);
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.passwords = &passwords;
        CFolderTreeModel model(setup);
        Load(model, model.HomeIndex());
        QModelIndex vault = At(model, "vault");
        Load(model, vault);
        // The decrypted names are sorted together with "Plain", which shows that sorting uses the
        // shown names, not the stored ones.
        QTRY_COMPARE(Children(model, vault),
                     (QStringList{"Birthday", "Garden", "Holiday", "Plain"}));
        QCOMPARE(dialog.calls, 1);
        // One prompt, naming the identifier written in the header.
        QCOMPARE(dialog.identifiers, std::vector<std::string>{"photos"});
        // The stored name is what an edit starts from.
        QVERIFY(model.data(model.index(0, 0, vault), Qt::EditRole).toString().startsWith("[X]"));

        // Another folder under the same password: known now, no prompt.
        std::string name;
        // A folder with an encrypted name is created inside "Plain" for the same password.
        EncryptItemName(*context, "Later", true, &name);
        test::MakeDirs(root_ + "/vault/Plain/" + name);
        QModelIndex plain = At(model, "vault/Plain");
        Load(model, plain);
        QTRY_COMPARE(Children(model, plain), QStringList{"Later"});
        // The password handler already knows the password for this identifier, so the count stays
        // at one.
        QCOMPARE(dialog.calls, 1);
    }

    // The dialog always answers with a wrong password. After three failed attempts the model gives
    // up and shows the stored names unchanged.
    void wrongPasswordGivesUpAfterThreeAttempts() {
        auto context = CCryptoContext::CreateWithCounter("secret", "photos", kNameCounterBlock);
        test::MakeDirs(root_ + "/vault");
        std::string headerPath;
        EnsureHeaderFile(IFileSystem::Default(), *context, root_ + "/vault", &headerPath);
        QStringList stored;
        for (const char* plain : {"Holiday", "Birthday"}) {
            std::string name;
            EncryptItemName(*context, plain, true, &name);
            test::MakeDirs(root_ + "/vault/" + name);
            stored << QString::fromStdString(name);
        }
        // The stored names are encrypted and their order is not known in advance, so both lists
        // are sorted and compared as sets.
        stored.sort();

        CMemorySettingsStore settings;
        FakeDialog dialog("wrong");
        CPasswordHandler passwords(settings, dialog);
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.passwords = &passwords;
        CFolderTreeModel model(setup);
        Load(model, model.HomeIndex());
        QModelIndex vault = At(model, "vault");
        Load(model, vault);
        QTRY_COMPARE(dialog.calls, 3);
        // The short wait gives a possible fourth prompt, for example one for the second name, a
        // chance to appear before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(dialog.calls, 3);  // not once more for the second name
        QStringList shown = Children(model, vault);
        shown.sort();
        QCOMPARE(shown, stored);

        // A refresh gives the names another chance: the password remembered
        // from the dialog fails first, then two more prompts.
        model.Refresh();
        QTRY_COMPARE(dialog.calls, 5);
        QTest::qWait(100);
        QCOMPARE(dialog.calls, 5);
    }

    // A job encrypts the names of a folder the tree shows: the tree lists it
    // again by itself and shows the new names as they are, without a dialog
    // that would take the user's next keystrokes. Opening the folder again
    // asks once, naming the folder.
    void refreshAfterAJobNeverAsksOpeningTheFolderDoes() {
        test::MakeDirs(root_ + "/vault/Holiday");
        test::MakeDirs(root_ + "/vault/Garden");
        CMemorySettingsStore settings;
        FakeDialog dialog("secret");
        CPasswordHandler passwords(settings, dialog);
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.passwords = &passwords;
        CFolderView view(setup);
        CFolderTreeModel& model = *view.model();
        Load(model, model.HomeIndex());
        QModelIndex vault = At(model, "vault");
        view.treeView()->expand(vault);
        QTRY_COMPARE(Children(model, vault), (QStringList{"Garden", "Holiday"}));

        // After the tree has listed the plain names, a job writes a header with the identifier
        // "Private" and renames the folders on disk to encrypted names.
        auto context = CCryptoContext::CreateWithCounter("secret", "Private", kNameCounterBlock);
        QVERIFY(context);
        std::string headerPath;
        QCOMPARE(EnsureHeaderFile(IFileSystem::Default(), *context, root_ + "/vault", &headerPath),
                 HeaderOutcome::kReady);
        QStringList stored;
        for (const char* plain : {"Holiday", "Garden"}) {
            std::string name;
            QCOMPARE(EncryptItemName(*context, plain, true, &name), kNameDone);
            std::filesystem::rename(root_ + "/vault/" + plain, root_ + "/vault/" + name);
            stored << QString::fromStdString(name);
        }
        stored.sort();
        // The refresh a running job asks for, through the model's hook.
        model.FolderChangeHook()(FolderChange::kCreated,
                                 root_ + "/vault/" + stored[0].toStdString());
        // The names are shown as stored. They are sorted inside the lambda because their order is
        // not known in advance.
        QTRY_COMPARE(
            [&] {
                QStringList shown = Children(model, vault);
                shown.sort();
                return shown;
            }(),
            stored);
        // The wait gives a late prompt time to appear. None may appear, since a dialog here would
        // take the user's keystrokes.
        QTest::qWait(200);
        QCOMPARE(dialog.calls, 0);

        // The user opens the folder again.
        view.treeView()->collapse(vault);
        view.treeView()->expand(vault);
        QTRY_COMPARE(Children(model, vault), (QStringList{"Garden", "Holiday"}));
        QCOMPARE(dialog.calls, 1);
        QCOMPARE(dialog.identifiers, std::vector<std::string>{"Private"});
        QCOMPARE(dialog.folders, std::vector<std::string>{root_ + "/vault"});
    }

    // A job makes a folder with an encrypted name in a folder the tree shows
    // without an expand button: the first listing that brings the button
    // in asks nothing either.
    void firstListingAfterAJobNeverAsks() {
        // "plain" starts empty, so it is listed without an expand arrow.
        test::MakeDirs(root_ + "/plain");
        CMemorySettingsStore settings;
        FakeDialog dialog("secret");
        CPasswordHandler passwords(settings, dialog);
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.passwords = &passwords;
        CFolderView view(setup);
        CFolderTreeModel& model = *view.model();
        Load(model, model.HomeIndex());
        const QModelIndex plain = At(model, "plain");
        QVERIFY(!model.hasChildren(plain));

        auto context = CCryptoContext::CreateWithCounter("secret", "Private", kNameCounterBlock);
        QVERIFY(context);
        std::string headerPath;
        QCOMPARE(EnsureHeaderFile(IFileSystem::Default(), *context, root_ + "/plain", &headerPath),
                 HeaderOutcome::kReady);
        std::string name;
        QCOMPARE(EncryptItemName(*context, "Holiday", true, &name), kNameDone);
        test::MakeDirs(root_ + "/plain/" + name);
        // The hook reports the new encrypted folder. The tree must gain the expand arrow and the
        // single row without asking for a password.
        model.FolderChangeHook()(FolderChange::kCreated, root_ + "/plain/" + name);
        QTRY_VERIFY(model.hasChildren(At(model, "plain")));
        QTRY_COMPARE(model.rowCount(At(model, "plain")), 1);
        QTest::qWait(200);
        QCOMPARE(dialog.calls, 0);
    }

    void navigateExpandsTheWayAndSelects() {
        Create({"d:a/b/c/d", "d:a/x", "d:z"});
        // The volume table declares the home folder itself as a drive, so the path can be reached
        // through "Computer".
        volumes_ = std::make_unique<FixedVolumeTable>(std::vector<std::string>{root_});
        CFolderView view(MakeSetup());
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        // The second argument asks for the target to be selected. navigationFinished carries the
        // target path and a flag saying whether it was reached.
        QVERIFY(view.Navigate(root_ + "/a/b/c", true));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QString::fromStdString(root_ + "/a/b/c"));
        QVERIFY(done.at(0).at(1).toBool());
        QModelIndex current = view.treeView()->currentIndex();
        QCOMPARE(view.model()->PathOf(current), root_ + "/a/b/c");
        // Reached through the drive that holds it, not the home folder.
        QModelIndex drive = view.model()->index(1, 0, view.model()->ComputerIndex());
        QCOMPARE(current.parent().parent().parent(), drive);
        QVERIFY(view.treeView()->isExpanded(current.parent()));
    }

    // Typed text, with '@' standing for the home folder, and the folder that must become current.
    // "~" means the home folder. Dot segments and a trailing slash are normalized. A file's path
    // selects its folder while files are hidden. A file URI is accepted as a path.
    void navigateAcceptsHomeAndNearestFolder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reached");  // relative to the home folder
        QTest::newRow("tilde") << "~"
                               << ".";
        QTest::newRow("tilde path") << "~/a/b"
                                    << "a/b";
        QTest::newRow("dot and dot-dot") << "@/a/./b/../b/"
                                         << "a/b";
        QTest::newRow("a file's folder when files are hidden") << "@/a/f.txt"
                                                               << "a";
        QTest::newRow("file URI") << "file://@/a"
                                  << "a";
    }
    void navigateAcceptsHomeAndNearestFolder() {
        QFETCH(QString, typed);
        QFETCH(QString, reached);
        Create({"d:a/b", "f:a/f.txt"});
        CFolderView view(MakeSetup());
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        // '@' is replaced by the absolute temporary path before navigating.
        typed.replace('@', QString::fromStdString(root_));
        QVERIFY(view.Navigate(typed.toStdString(), true));
        QTRY_COMPARE(done.count(), 1);
        std::string want = reached == "." ? root_ : root_ + "/" + reached.toStdString();
        QCOMPARE(view.model()->PathOf(view.treeView()->currentIndex()), want);
    }

    // A folder made after its parent was listed (no notification reached
    // the tree): the walk lists the parent again and selects exactly it.
    void navigateReachesFoldersMadeAfterListing_data() {
        QTest::addColumn<QString>("made");
        QTest::newRow("one new level") << "a/usb3";
        QTest::newRow("two new levels") << "a/new/deeper";
        QTest::newRow("under a folder listed without subfolders") << "a/b/c/fresh";
    }
    // The listing of "/" fails, so the only route is through the home items, which were all loaded
    // before the new folder was created.
    void navigateReachesFoldersMadeAfterListing() {
        QFETCH(QString, made);
        Create({"d:a/b/c"});
        // Only the home folder's items lead there, all listed before.
        GatedFileSystem fs("/nonexistent-gate");
        fs.FailListing("/");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.fileSystem = &fs;
        CFolderView view(setup);
        LoadAll(*view.model(), view.model()->HomeIndex());
        test::MakeDirs(root_ + "/" + made.toStdString());
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        QVERIFY(view.Navigate(root_ + "/" + made.toStdString(), true));
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(done.at(0).at(1).toBool());
        QCOMPARE(view.model()->PathOf(view.treeView()->currentIndex()),
                 root_ + "/" + made.toStdString());
        // Exactly the target is selected: one index, not its ancestors as well.
        QCOMPARE(view.treeView()->selectionModel()->selectedIndexes().size(), 1);
    }

    // What cannot be shown exactly leaves nothing selected: no ancestor is
    // left for the next command to act on.
    void navigateSelectsNothingWhenItCannotReach_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("started");  // the walk began (then finishes unreached)
        QTest::newRow("missing tail") << "@/a/b/gone/deeper" << false;
        QTest::newRow("missing folder beside listed ones") << "@/a/usb9" << false;
        QTest::newRow("through a link to a folder") << "@/link/b" << true;
        QTest::newRow("inside an unreadable folder") << "@/locked/inner" << true;
    }
    void navigateSelectsNothingWhenItCannotReach() {
        QFETCH(QString, typed);
        QFETCH(bool, started);
        // The link points to "a", so "@/link/b" names an existing folder, but the tree never
        // descends through links.
        Create({"d:a/b", "d:locked/inner"});
        IFileSystem::Default().CreateSymlink(root_ + "/a", root_ + "/link");
        GatedFileSystem fs("/nonexistent-gate");
        fs.Arm();
        fs.FailListing(root_ + "/locked");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.fileSystem = &fs;
        CFolderView view(setup);
        LoadAll(*view.model(), view.model()->HomeIndex());
        // "a" is made current first, to show that a failed navigation clears an earlier selection
        // instead of leaving it in place.
        view.treeView()->setCurrentIndex(At(*view.model(), "a"));
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        typed.replace('@', QString::fromStdString(root_));
        QCOMPARE(view.Navigate(typed.toStdString(), true), started);
        if (started) {
            QTRY_COMPARE(done.count(), 1);
            QVERIFY(!done.at(0).at(1).toBool());
        }
        // Whichever way navigation failed, nothing is pending, no item is current, nothing is
        // selected, and SelectedFolder is empty.
        QVERIFY(!view.NavigationPending());
        QVERIFY(!view.treeView()->currentIndex().isValid());
        QVERIFY(view.treeView()->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(view.SelectedFolder(), std::string());
    }

    // With select set to false, the walk stops at the nearest existing folder "b" and reports it
    // as reached. It leaves the current item unset, or on "Computer".
    void navigateWithoutSelectingStopsAtTheNearestFolder() {
        Create({"d:a/b"});
        CFolderView view(MakeSetup());
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        QVERIFY(view.Navigate(root_ + "/a/b/gone/deeper", false));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QString::fromStdString(root_ + "/a/b"));
        QVERIFY(done.at(0).at(1).toBool());
        QVERIFY(!view.treeView()->currentIndex().isValid() ||
                view.model()->KindOf(view.treeView()->currentIndex()) ==
                    CFolderTreeModel::Kind::kComputer);
    }

    // The third argument lets navigation to a file turn files on. showFilesChanged fires once with
    // true, and the file itself becomes the selection.
    void navigateToAFileShowsFilesForIt() {
        Create({"d:a", "f:a/photo.jpg", "f:a/other.jpg"});
        CFolderView view(MakeSetup(false, false));
        QSignalSpy switched(&view, &CFolderView::showFilesChanged);
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        QVERIFY(view.Navigate(root_ + "/a/photo.jpg", true, true));
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(view.ShowFiles());
        QCOMPARE(switched.count(), 1);
        QVERIFY(switched.at(0).at(0).toBool());
        std::vector<std::string> chosen;
        QVERIFY(view.GetSelection(&chosen));
        QCOMPARE(chosen, std::vector<std::string>{root_ + "/a/photo.jpg"});
    }

    // The address bar with the tree: a path reached enters the history and
    // the keys go to the tree; one not found is said beside the bar with
    // nothing selected; the bar follows the tree's selection, except while
    // the user types in it.
    void addressBarGoesSaysAndFollows() {
        // The bar and the view share a real, shown window, because the test relies on keyboard
        // focus.
        Create({"d:a/b", "d:c"});
        QWidget window;
        auto* bar = new CAddressBar(&window, nullptr, root_);
        auto* view = new CFolderView(MakeSetup());
        view->setParent(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addWidget(view);
        view->ConnectAddressBar(bar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Key presses are sent to the line edit inside the bar's combo box.
        QLineEdit* edit = bar->comboBox()->lineEdit();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());

        const QString b = QString::fromStdString(root_ + "/a/b");
        bar->setText(b);
        // Return with a path that exists: the tree selects it, focus moves to the tree, and the
        // path becomes the single history entry.
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(view->model()->PathOf(view->treeView()->currentIndex()), root_ + "/a/b");
        QTRY_VERIFY(view->treeView()->hasFocus());
        QCOMPARE(bar->history(), QStringList{b});

        // Return with a missing path: errorShown fires once with the path. Nothing is selected,
        // focus and the typed text stay in the bar, and the history does not change.
        QSignalSpy said(bar, &CAddressBar::errorShown);
        edit->setFocus();
        bar->setText(b + "/usb3");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(said.count(), 1);
        QVERIFY(said.at(0).at(0).toString().contains(b + "/usb3"));
        QVERIFY(!view->treeView()->currentIndex().isValid());
        QCOMPARE(view->SelectedFolder(), std::string());
        QVERIFY(edit->hasFocus());
        QCOMPARE(bar->text(), b + "/usb3");
        QCOMPARE(bar->history(), QStringList{b});

        // Picking a row in the tree shows its path, without a history entry.
        LoadAll(*view->model(), view->model()->HomeIndex());
        view->treeView()->setFocus();
        // While the tree has focus, a new current row replaces the bar's text, but no history
        // entry is added.
        view->treeView()->setCurrentIndex(At(*view->model(), "c"));
        QCOMPARE(bar->text(), QString::fromStdString(root_ + "/c"));
        QCOMPARE(bar->history(), QStringList{b});
        // Typing is never overwritten.
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        bar->setText("/half-typ");
        view->treeView()->setCurrentIndex(At(*view->model(), "a"));
        QCOMPARE(bar->text(), QString("/half-typ"));
    }

    // A relative path, an empty string and a URI with another scheme are refused outright. No walk
    // starts.
    void navigateRefusesWhatIsNotAPath() {
        CFolderView view(MakeSetup());
        QVERIFY(!view.Navigate("relative/path", true));
        QVERIFY(!view.Navigate("", true));
        QVERIFY(!view.Navigate("http://example.org/", true));
    }

    // The listing of "/" fails, so the route goes through home instead. Going up two levels from
    // "b" (to "a") ends at the home item.
    void navigateFallsBackToTheHomeFolder() {
        Create({"d:a/b"});
        // The drive holding the path cannot be listed: the home folder leads there.
        GatedFileSystem fs("/nonexistent-gate");
        fs.Arm();
        fs.FailListing("/");
        CFolderTreeModel::Setup setup = MakeSetup();
        setup.fileSystem = &fs;
        CFolderView view(setup);
        QSignalSpy done(&view, &CFolderView::navigationFinished);
        QVERIFY(view.Navigate(root_ + "/a/b", true));
        QTRY_COMPARE(done.count(), 1);
        QModelIndex current = view.treeView()->currentIndex();
        QCOMPARE(view.model()->PathOf(current), root_ + "/a/b");
        QCOMPARE(current.parent().parent(), view.model()->HomeIndex());
    }

    // An edit renames the folder on disk, with its contents. The row moves to its sorted place,
    // and the paths below it follow the new name.
    void renameOnDiskOrSayWhy() {
        Create({"d:a/inner", "d:b", "d:z"});
        CFolderView view(MakeSetup());
        CFolderTreeModel& model = *view.model();
        LoadAll(model, model.HomeIndex());
        QModelIndex a = At(model, "a");
        // The child is checked before the rename, to prove that a source path is updated along
        // with the rename.
        model.setData(At(model, "a/inner"), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(model.setData(a, "y", Qt::EditRole));
        QVERIFY(test::Exists(root_ + "/y/inner"));
        QVERIFY(!test::Exists(root_ + "/a"));
        QModelIndex y = At(model, "y");
        QVERIFY(y.isValid());
        QCOMPARE(Children(model, model.HomeIndex()), (QStringList{"b", "y", "z"}));  // sorted again
        QCOMPARE(model.PathOf(At(model, "y/inner")), root_ + "/y/inner");
        // The checked child is the source, under the folder's new name.
        QCOMPARE(Relative(model.CheckedPaths()), QStringList{"y/inner"});

        // Onto an existing name: refused by the system, nothing lost.
        QSignalSpy shown(&view, &CFolderView::messageShown);
        QVERIFY(!model.setData(y, "b", Qt::EditRole));
        QCOMPARE(shown.count(), 1);
        QVERIFY(shown.at(0).at(0).toString().contains("File exists"));
        QVERIFY(test::Exists(root_ + "/y/inner"));
        QVERIFY(At(model, "y").isValid());
        // A name containing a slash is refused too, and produces a second message.
        QVERIFY(!model.setData(y, "x/y", Qt::EditRole));
        QCOMPARE(shown.count(), 2);
        // Drives, the home folder and "Computer" are not renamed.
        QVERIFY(!(model.flags(model.HomeIndex()) & Qt::ItemIsEditable));
    }

    // The folder-change hook is called from another thread, as a job would call it. The new folder
    // must appear and is unchecked, "old" keeps its check, and "a" becomes partly checked.
    void foldersMadeByJobsAppearAndDisappear() {
        Create({"d:a/old", "d:a/keep", "d:z"});
        CFolderView view(MakeSetup());
        CFolderTreeModel& model = *view.model();
        LoadAll(model, model.HomeIndex());
        model.setData(At(model, "a/old"), Qt::Checked, Qt::CheckStateRole);
        auto hook = view.FolderChangeHook();
        test::MakeDirs(root_ + "/a/new");
        std::thread worker([&] { hook(FolderChange::kCreated, root_ + "/a/new"); });
        worker.join();
        QTRY_COMPARE(Children(model, At(model, "a")), (QStringList{"keep", "new", "old"}));
        // Kept items keep their marks; the new one is unchecked.
        QCOMPARE(model.data(At(model, "a/old"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(model.data(At(model, "a/new"), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(model.data(At(model, "a"), Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

        // Removing the only checked folder empties the sources and turns "a" unchecked again.
        std::filesystem::remove(root_ + "/a/old");
        std::thread remover([&] { hook(FolderChange::kRemoved, root_ + "/a/old"); });
        remover.join();
        QTRY_COMPARE(Children(model, At(model, "a")), (QStringList{"keep", "new"}));
        QVERIFY(model.CheckedPaths().empty());
        QCOMPARE(model.data(At(model, "a"), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // A folder made inside a checked folder belongs to it.
        model.setData(At(model, "z"), Qt::Checked, Qt::CheckStateRole);
        test::MakeDirs(root_ + "/z/inner");
        hook(FolderChange::kCreated, root_ + "/z/inner");
        Load(model, At(model, "z"));
        QTRY_COMPARE(Children(model, At(model, "z")), QStringList{"inner"});
        QCOMPARE(model.data(At(model, "z/inner"), Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // F5 picks up what changed without a notification.
        test::MakeDirs(root_ + "/a/third");
        QTest::keyClick(view.treeView(), Qt::Key_F5);
        QTRY_COMPARE(Children(model, At(model, "a")), (QStringList{"keep", "new", "third"}));
    }

    // Folders a job makes where the tree shows no listed folder for them
    // yet, and what a job wrote as found when it ends.
    void jobChangesShowWithoutRefresh_data() {
        QTest::addColumn<QString>("made");      // made on disk (d: or f:)
        QTest::addColumn<QString>("notified");  // the hook's path, or "job:PATH"
        QTest::addColumn<QString>("shownIn");   // the folder that must show it
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("showFiles");
        // "a/empty" was listed as having no subfolders. It must gain the new folder and an expand
        // arrow.
        QTest::newRow("a folder listed without subfolders gets one") << "d:a/empty/new"
                                                                     << "a/empty/new"
                                                                     << "a/empty"
                                                                     << "new" << false;
        // Two levels are created at once. The listed parent "a" must show the top new level, "x".
        QTest::newRow("two levels made at once under a listed folder") << "d:a/x/y"
                                                                       << "a/x/y"
                                                                       << "a"
                                                                       << "x" << false;
        QTest::newRow("a job's target folder made under a listed folder") << "d:a/target"
                                                                          << "job:a/target"
                                                                          << "a"
                                                                          << "target" << false;
        QTest::newRow("a file a job wrote into a listed folder") << "f:a/copied.txt"
                                                                 << "job:a"
                                                                 << "a"
                                                                 << "copied.txt" << true;
    }
    // Only home and "a" are loaded, so the subfolders of "a" are unlisted when the change arrives.
    void jobChangesShowWithoutRefresh() {
        QFETCH(QString, made);
        QFETCH(QString, notified);
        QFETCH(QString, shownIn);
        QFETCH(QString, name);
        QFETCH(bool, showFiles);
        Create({"d:a/empty", "d:a/full/inner"});
        CFolderView view(MakeSetup(showFiles));
        CFolderTreeModel& model = *view.model();
        Load(model, model.HomeIndex());
        Load(model, At(model, "a"));
        Create({made});
        // Either RefreshAfterJob is called with the job's path, or the hook is called from another
        // thread.
        if (notified.startsWith("job:")) {
            view.RefreshAfterJob({root_ + "/" + notified.mid(4).toStdString()});
        } else {
            auto hook = view.FolderChangeHook();
            std::thread worker(
                [&] { hook(FolderChange::kCreated, root_ + "/" + notified.toStdString()); });
            worker.join();
        }
        QTRY_VERIFY(Children(model, At(model, shownIn)).contains(name));
        // The folder that must show the entry also reports children, so its expand arrow is there.
        QVERIFY(model.hasChildren(At(model, shownIn)));
    }

    // Dragging a checked item offers every checked item. Dragging an unchecked item offers only
    // that item. URIs are separated by CRLF, with one after the last entry as well.
    void dragOffersCheckedOrDraggedItems() {
        Create({"d:a", "d:b", "d:c"});
        CFolderTreeModel model(MakeSetup());
        Load(model, model.HomeIndex());
        model.setData(At(model, "a"), Qt::Checked, Qt::CheckStateRole);
        model.setData(At(model, "c"), Qt::Checked, Qt::CheckStateRole);
        std::unique_ptr<QMimeData> mime(model.mimeData({At(model, "a")}));
        QCOMPARE(mime->data("text/uri-list"),
                 QByteArray("file://" + QByteArray::fromStdString(root_) + "/a\r\nfile://" +
                            QByteArray::fromStdString(root_) + "/c\r\n"));
        mime.reset(model.mimeData({At(model, "b")}));
        QCOMPARE(mime->data("text/uri-list"),
                 QByteArray("file://" + QByteArray::fromStdString(root_) + "/b\r\n"));
    }
    // The box lists "/", then the declared drive, then "No Backup Driver", and starts on the last
    // entry, so no backup drive is set.
    void backupDriveBoxListsDrivesThenNone() {
        test::MakeDirs(root_ + "/usb");
        volumes_ = std::make_unique<FixedVolumeTable>(std::vector<std::string>{root_ + "/usb"});
        CFolderView view(MakeSetup());
        auto* box = view.findChild<CBackupDriveBox*>();
        QVERIFY(box);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QString("Backup Driver  /"));
        QCOMPARE(box->itemText(1), QString::fromStdString("Backup Driver  " + root_ + "/usb"));
        QCOMPARE(box->itemText(2), QString("No Backup Driver"));
        QCOMPARE(box->currentIndex(), 2);
        QCOMPARE(view.BackupDrive(), std::string());
        QSignalSpy changed(&view, &CFolderView::backupDriveChanged);
        // Picking a listed drive emits backupDriveChanged once.
        view.SetBackupDrive(root_ + "/usb");
        QCOMPARE(view.BackupDrive(), root_ + "/usb");
        QCOMPARE(changed.count(), 1);
        view.SetBackupDrive("/not/a/drive");  // not listed: the first entry
        QCOMPARE(view.BackupDrive(), std::string("/"));
        // An empty path returns the box to "No Backup Driver".
        view.SetBackupDrive("");
        QCOMPARE(box->currentIndex(), 2);
    }

    // Files dropped on a folder of the tree. Sources: relative paths, "gone"
    // names a file that does not exist, "http" a URI of another host.
    void dropOntoFolder_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("effect");  // 0: no job
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key copies") << QStringList{"a/x.txt", "a/y.txt"} << "b" << 0 << kDropCopy
                                       << QStringList{"a/x.txt", "a/y.txt"} << QString();
        QTest::newRow("Ctrl copies") << QStringList{"a/x.txt"} << "b" << int(Qt::ControlModifier)
                                     << kDropCopy << QStringList{"a/x.txt"} << QString();
        QTest::newRow("Shift moves") << QStringList{"a/x.txt"} << "b" << int(Qt::ShiftModifier)
                                     << kDropMove << QStringList{"a/x.txt"} << QString();
        QTest::newRow("onto the home folder") << QStringList{"a/x.txt"} << "." << 0 << kDropCopy
                                              << QStringList{"a/x.txt"} << QString();
        // The vanished file and the foreign URI are dropped from the list with a message. The
        // local file still goes ahead as a copy.
        QTest::newRow("vanished and non-local entries are left out")
            << QStringList{"gone", "http", "a/x.txt"} << "b" << 0 << kDropCopy
            << QStringList{"a/x.txt"} << "left out";
        QTest::newRow("nothing usable makes no job")
            << QStringList{"gone", "http"} << "b" << 0 << 0 << QStringList{} << "left out";
        QTest::newRow("into the source itself is refused")
            << QStringList{"b"} << "b" << 0 << 0 << QStringList{} << "Invalid target path";
        // One source is an ancestor of the target, so the whole drop is refused, even though
        // a/x.txt alone would have been acceptable.
        QTest::newRow("into a subfolder of the source is refused")
            << QStringList{"a/x.txt", "b"} << "b/inner" << 0 << 0 << QStringList{}
            << "Invalid target path";
        // The containment check works on whole path components, so "b2" does not count as inside
        // "b".
        QTest::newRow("a name that merely starts with the source is fine")
            << QStringList{"b"} << "b2" << 0 << kDropCopy << QStringList{"b"} << QString();
    }
    void dropOntoFolder() {
        QFETCH(QStringList, sources);
        QFETCH(QString, target);
        QFETCH(int, modifiers);
        QFETCH(int, effect);
        QFETCH(QStringList, dropped);
        QFETCH(QString, message);
        Create({"f:a/x.txt", "f:a/y.txt", "d:b/inner", "d:b2"});
        // The view is shown at a fixed size so that visualRect gives a real position for the
        // target row.
        CFolderView view(MakeSetup());
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CFolderTreeModel& model = *view.model();
        LoadAll(model, model.HomeIndex());
        // Home and "b" are expanded so that every target, "b/inner" included, is visible.
        view.treeView()->expand(model.HomeIndex());
        view.treeView()->expand(At(model, "b"));
        QModelIndex targetIndex = At(model, target);
        QVERIFY(targetIndex.isValid());
        view.treeView()->scrollTo(targetIndex);
        QPoint pos = view.treeView()->visualRect(targetIndex).center();

        // The URI list is built by hand so that it can include a vanished path and a URI for
        // another host.
        QByteArray uris;
        for (const QString& s : sources) {
            if (s == "http")
                uris += "http://example.org/x.txt\r\n";
            else
                uris += PathToFileUri(root_ + "/" + s.toStdString()) + "\r\n";
        }
        QMimeData mime;
        mime.setData(kMimeUriList, uris);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        const auto keys = Qt::KeyboardModifiers(modifiers);
        QSignalSpy drops(&view, &CFolderView::filesDropped);
        QSignalSpy messages(&view, &CFolderView::messageShown);
        QWidget* viewport = view.treeView()->viewport();

        // Drag enter, drag move and drop are sent in sequence straight to the viewport, as a real
        // drag would arrive.
        QDragEnterEvent enter(pos, actions, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(pos, actions, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        // The folder under the cursor is highlighted as the target.
        QCOMPARE(view.treeView()->currentIndex(), targetIndex);
        QDropEvent drop(QPointF(pos), actions, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(viewport, &drop);
        // The other program is always told "copy": it must never delete
        // the files itself before the job has moved them.
        QCOMPARE(drop.dropAction(), Qt::CopyAction);

        // A refused drop emits no filesDropped. An accepted one carries the sources, the target
        // folder and the effect chosen by the modifier keys.
        if (effect == 0) {
            QCOMPARE(drops.count(), 0);
        } else {
            QCOMPARE(drops.count(), 1);
            QStringList want;
            for (const QString& d : dropped) want << QString::fromStdString(root_) + "/" + d;
            QCOMPARE(drops.at(0).at(0).toStringList(), want);
            std::string wantTarget = target == "." ? root_ : root_ + "/" + target.toStdString();
            // The target is compared after QStringToPath, so "." maps back to root_.
            QCOMPARE(QStringToPath(drops.at(0).at(1).toString()), wantTarget);
            QCOMPARE(drops.at(0).at(2).toInt(), effect);
        }
        if (message.isEmpty()) {
            QCOMPARE(messages.count(), 0);
        } else {
            QCOMPARE(messages.count(), 1);
            QVERIFY2(messages.at(0).at(0).toString().contains(message),
                     qPrintable(messages.at(0).at(0).toString()));
        }
    }

    // A drag moved over "Computer" or over a file row must be refused, even with a valid file
    // list.
    void dropOntoComputerOrFileIsNotTaken() {
        Create({"f:a/x.txt"});
        CFolderView view(MakeSetup(true));
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        CFolderTreeModel& model = *view.model();
        LoadAll(model, model.HomeIndex());
        view.treeView()->expand(model.HomeIndex());
        view.treeView()->expand(At(model, "a"));
        QMimeData mime;
        WriteFileList({root_ + "/a/x.txt"}, kDropCopy, &mime);
        for (const QModelIndex& index : {model.ComputerIndex(), At(model, "a/x.txt")}) {
            QPoint pos = view.treeView()->visualRect(index).center();
            QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.treeView()->viewport(), &move);
            QVERIFY(!move.isAccepted());
        }
    }
};

QTEST_MAIN(FolderTreeTest)
#include "FolderTreeTest.moc"
