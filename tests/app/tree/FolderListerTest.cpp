// The folder lister without a view, on real temporary folders: what a
// listing holds with and without files, failures, encrypted names shown in
// plain from known passwords only, and a slow folder that neither blocks the
// caller nor delivers once cancelled.
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <vector>

#include "app/tree/FolderLister.h"
#include "crypto/CryptoContext.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordProvider.h"
#include "platform/FileSystem.h"
#include "support/TreeBuilder.h"
#include "tree/GatedFileSystem.h"

using namespace kv;
using namespace kv::app;

namespace {

// A password store whose dialog is never wanted on the worker: it counts
// every attempt to ask and refuses.
class NeverAsked final : public CPasswordProvider {
  public:
    std::atomic<int> asked{0};

  protected:
    bool AskUser(void*, std::string_view, std::string_view, std::string*) override {
        ++asked;
        return false;
    }
};

// Collects what a lister delivers, with the thread it arrived on.
struct Deliveries {
    explicit Deliveries(CFolderLister& lister) {
        QObject::connect(&lister, &CFolderLister::listed,
                         [this](const std::shared_ptr<FolderListing>& listing) {
                             listings.push_back(listing);
                             threads.push_back(QThread::currentThread());
                         });
    }
    std::vector<std::shared_ptr<FolderListing>> listings;
    std::vector<QThread*> threads;
};

QStringList Shown(const FolderListing& listing) {
    QStringList out;
    for (const FolderEntry& e : listing.entries)
        out << e.display + (e.isFolder ? (e.hasSubfolders ? "/+" : "/") : "");
    return out;
}

}  // namespace

class FolderListerTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::string root_;

    // Lists folder and waits for the one delivery.
    std::shared_ptr<FolderListing> ListAndWait(CFolderLister& lister, const std::string& folder,
                                               bool showFiles) {
        Deliveries got(lister);
        const int ticket = lister.List(folder, showFiles);
        if (ticket < 0) return nullptr;
        if (!QTest::qWaitFor([&] { return !got.listings.empty(); }, 10000)) return nullptr;
        if (got.threads.front() != QThread::currentThread()) return nullptr;
        if (got.listings.front()->ticket != ticket) return nullptr;
        return got.listings.front();
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path().toStdString();
        test::MakeDirs(root_ + "/b10/inner");
        test::MakeDirs(root_ + "/b9");
        test::WriteFile(root_ + "/b9/only-a-file", "x");
        test::WriteFile(root_ + "/a10.txt", "x");
        test::WriteFile(root_ + "/a9.txt", "x");
        test::WriteFile(root_ + "/Z.txt", "x");
    }

    // Folders come first, each group in natural order; a folder offers to
    // expand only when it holds a folder, unless files are shown.
    void listsFoldersThenFiles_data() {
        QTest::addColumn<bool>("showFiles");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("hidden");
        QTest::newRow("folders only") << false << QStringList{"b9/", "b10/+"} << 3;
        QTest::newRow("with files")
            << true << QStringList{"b9/+", "b10/+", "a9.txt", "a10.txt", "Z.txt"} << 0;
    }
    void listsFoldersThenFiles() {
        QFETCH(bool, showFiles);
        QFETCH(QStringList, shown);
        QFETCH(int, hidden);
        CFolderLister lister(IFileSystem::Default(), nullptr);
        auto listing = ListAndWait(lister, root_, showFiles);
        QVERIFY(listing);
        QVERIFY(listing->status.ok());
        QCOMPARE(listing->folder, root_);
        QCOMPARE(Shown(*listing), shown);
        QCOMPARE(listing->hiddenEntries, hidden);
        QCOMPARE(lister.InFlight(), 0);
    }

    // A folder that cannot be listed is delivered with its failure and no
    // entries.
    void reportsAFolderItCannotRead_data() {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing") << "gone";
        QTest::newRow("a file") << "a9.txt";
    }
    void reportsAFolderItCannotRead() {
        QFETCH(QString, relative);
        CFolderLister lister(IFileSystem::Default(), nullptr);
        auto listing = ListAndWait(lister, root_ + "/" + relative.toStdString(), true);
        QVERIFY(listing);
        QVERIFY(!listing->status.ok());
        QVERIFY(listing->entries.empty());
    }

    void reportsADeniedListing() {
        test::GatedFileSystem fs("/nonexistent-gate");
        fs.FailListing(root_ + "/b10");
        CFolderLister lister(fs, nullptr);
        auto listing = ListAndWait(lister, root_ + "/b10", false);
        QVERIFY(listing);
        QVERIFY(!listing->status.ok());
    }

    // The worker shows in plain what the store knows and marks the rest for
    // a prompt on the user interface thread; it never asks itself.
    void encryptedNamesFromKnownPasswordsOnly() {
        auto context = CCryptoContext::CreateWithCounter("secret", "photos", kNameCounterBlock);
        QVERIFY(context);
        test::MakeDirs(root_ + "/vault");
        std::string headerPath;
        QCOMPARE(EnsureHeaderFile(IFileSystem::Default(), *context, root_ + "/vault", &headerPath),
                 HeaderOutcome::kReady);
        std::string stored;
        QCOMPARE(EncryptItemName(*context, "Holiday", true, &stored), kNameDone);
        test::MakeDirs(root_ + "/vault/" + stored);

        NeverAsked passwords;
        CFolderLister lister(IFileSystem::Default(), &passwords);
        auto unknown = ListAndWait(lister, root_ + "/vault", false);
        QVERIFY(unknown);
        QCOMPARE(unknown->entries.size(), size_t(1));
        QCOMPARE(unknown->entries[0].name, stored);
        QCOMPARE(unknown->entries[0].display, QString::fromStdString(stored));
        QVERIFY(unknown->entries[0].needsPrompt);

        QVERIFY(passwords.Remember("photos", "secret"));
        auto known = ListAndWait(lister, root_ + "/vault", false);
        QVERIFY(known);
        QCOMPARE(known->entries.size(), size_t(1));
        QCOMPARE(known->entries[0].display, QString("Holiday"));
        QVERIFY(!known->entries[0].needsPrompt);
        QCOMPARE(passwords.asked.load(), 0);
    }

    // List returns while the worker is still inside the folder; the result
    // follows once the folder gives way. A cancelled listing never arrives.
    void slowFolderBlocksNeitherCallerNorOthers() {
        test::GatedFileSystem fs(root_ + "/b10");
        fs.Arm();
        CFolderLister lister(fs, nullptr);
        Deliveries got(lister);
        const int slow = lister.List(root_ + "/b10", false);
        QVERIFY(slow >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(fs.Entered(), 10000);
        QCOMPARE(lister.InFlight(), 1);
        QTest::qWait(50);
        QVERIFY(got.listings.empty());
        lister.Cancel(slow);
        const int next = lister.List(root_, false);
        fs.Open();
        QTRY_COMPARE_WITH_TIMEOUT(lister.InFlight(), 0, 10000);
        QCOMPARE(got.listings.size(), size_t(1));
        QCOMPARE(got.listings[0]->ticket, next);
    }
};

QTEST_GUILESS_MAIN(FolderListerTest)
#include "FolderListerTest.moc"
