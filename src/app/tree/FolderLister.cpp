/*
 * Lists a folder for the tree on a single worker. List creates a Request owned by requests_ and
 * hands its raw pointer to the task service. Execute runs on the worker and fills the request's
 * FolderListing, checking the request's cancel flag as it goes. OnTaskFinished then comes back on
 * the owning thread, takes the request out of requests_ and emits the listing. Stop and Cancel
 * only set the flag, and a flagged request is dropped at delivery even when the worker completed
 * it.
 */
#include "app/tree/FolderLister.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

#include "app/tree/NaturalOrder.h"
#include "app/tree/PathText.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordProvider.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "tasks/TaskResult.h"

namespace kv::app {

namespace {

// Hands out the passwords the store already knows and never asks: the worker
// must not open a dialog. It notes that a prompt was wanted, so that the name
// is tried again on the user interface thread.
class KnownPasswords final : public IPasswordLookup {
  public:
    explicit KnownPasswords(CPasswordProvider& store) : store_(store) {}
    bool Lookup(std::string_view id, std::string* password) override {
        return store_.Lookup(id, password);
    }
    bool Prompt(std::string_view, std::string*) override {
        wanted_ = true;
        return false;
    }
    bool PromptWanted() const { return wanted_; }
    void Reset() { wanted_ = false; }

  private:
    CPasswordProvider& store_;
    bool wanted_ = false;
};

// A name shorter than the prefix yields a shorter substring, which never compares equal.
bool StartsWithEncryptedPrefix(std::string_view name) {
    return name.substr(0, kEncryptedNamePrefix.size()) == kEncryptedNamePrefix;
}

}  // namespace

// One listing: what to list, the cancel flag the worker checks before every
// entry, and the result the worker fills in before it ends.
struct CFolderLister::Request {
    bool showFiles = false;
    std::atomic<bool> cancel{false};
    std::shared_ptr<FolderListing> listing = std::make_shared<FolderListing>();
};

CFolderLister::CFolderLister(IFileSystem& fs, CPasswordProvider* passwords, QObject* parent)
    : QObject(parent), fs_(fs), passwords_(passwords), poster_(this) {
    // One pool with one thread: listings run one after another, in the order they were submitted.
    const int threads[] = {1};
    service_.CreatePools(threads, nullptr, &poster_);
    service_.Start();
}

CFolderLister::~CFolderLister() {
    // Waits for the worker to leave its current listing; queued callbacks
    // die with this object.
    service_.Stop();
    service_.Shutdown();
}

int CFolderLister::List(const std::string& folder, bool showFiles) {
    // If Submit fails, the unique_ptr still owns the request and frees it on return, and -1 goes
    // back to the caller.
    auto request = std::make_unique<Request>();
    request->showFiles = showFiles;
    request->listing->folder = folder;
    int taskId = -1;
    if (service_.Submit(this, request.get(), 0, &taskId) != TaskServiceResult::kOk) return -1;
    request->listing->ticket = taskId;
    // OnTaskFinished arrives by a queued call on this thread, so it cannot look the request up
    // before this emplace has run.
    requests_.emplace(request.get(), std::move(request));
    return taskId;
}

void CFolderLister::Cancel(int ticket) {
    // The -1 that a failed List returns is ignored.
    if (ticket >= 0) service_.Cancel(ticket, false);
}

// Runs on the worker and touches only the request and the file system. The result code decides
// whether OnTaskFinished delivers the listing.
int CFolderLister::Execute(void* parameter, int) {
    auto& r = *static_cast<Request*>(parameter);
    FolderListing& out = *r.listing;
    std::vector<DirEntry> listing;
    out.status = fs_.ListDirectory(out.folder, &listing);
    // kFailed is still delivered, because OnTaskFinished drops only stopped or cancelled requests.
    // The tree learns of the failure from out.status.
    if (!out.status.ok()) return TaskCode(TaskResult::kFailed);

    std::unique_ptr<KnownPasswords> known;
    // Without a password store, known stays null and no name is decrypted.
    if (passwords_) known = std::make_unique<KnownPasswords>(*passwords_);
    // One header cache serves every name of this folder.
    HeaderCache headers;
    std::vector<FolderEntry> entries;
    entries.reserve(listing.size());
    for (DirEntry& e : listing) {
        if (r.cancel.load(std::memory_order_relaxed)) return TaskCode(TaskResult::kStopped);
        FolderEntry c;
        c.isFolder = e.type == FileType::kDirectory;
        if (!c.isFolder && !r.showFiles) {
            // Files are counted but not kept, so the tree can tell that entries are hidden.
            ++out.hiddenEntries;
            continue;
        }
        c.name = std::move(e.name);
        if (c.isFolder) {
            if (r.showFiles) {
                // While files are shown, any folder may hold something, so no extra listing is
                // made.
                c.hasSubfolders = true;
            } else {
                std::vector<DirEntry> inner;
                // One more directory read per subfolder. If it fails, hasSubfolders stays false
                // and the folder shows no expand button.
                if (fs_.ListDirectory(path::Join(out.folder, c.name), &inner).ok())
                    c.hasSubfolders = std::any_of(
                        inner.begin(), inner.end(),
                        [](const DirEntry& d) { return d.type == FileType::kDirectory; });
            }
        }
        std::optional<std::string> plain;
        if (known && StartsWithEncryptedPrefix(c.name)) {
            // The prompt flag is cleared for each name, so it reflects only this name's
            // decryption.
            known->Reset();
            plain = DecryptNameForDisplay(fs_, out.folder, c.name, *known, &headers);
            // Marked only when decryption failed because the password was unknown and a prompt
            // would have been needed, not for any other failure.
            c.needsPrompt = !plain && known->PromptWanted();
        }
        c.display = plain ? QString::fromStdString(*plain) : PathForDisplay(c.name);
        entries.push_back(std::move(c));
    }

    // Sort keys are made once per name; comparing keys is far cheaper than
    // collating the texts again for every comparison.
    CNaturalOrder natural;
    std::vector<CNaturalOrder::Key> keys;
    keys.reserve(entries.size());
    for (const FolderEntry& c : entries) {
        if (r.cancel.load(std::memory_order_relaxed)) return TaskCode(TaskResult::kStopped);
        keys.push_back(natural.MakeKey(c.display));
    }
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    // Folders come before files, then names go by their natural sort keys. Names whose keys
    // compare equal fall back to the byte order of their stored names, so the order does not
    // depend on the order of the listing.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (entries[a].isFolder != entries[b].isFolder) return entries[a].isFolder;
        int c = CNaturalOrder::Compare(keys[a], keys[b]);
        if (c != 0) return c < 0;
        return entries[a].name < entries[b].name;
    });
    // Checked once more after the sort, before the result is built.
    if (r.cancel.load()) return TaskCode(TaskResult::kStopped);
    out.entries.reserve(entries.size());
    // The index permutation lets each FolderEntry be moved once, straight into its sorted place.
    for (size_t i : order) out.entries.push_back(std::move(entries[i]));
    return TaskCode(TaskResult::kSuccess);
}

int CFolderLister::Stop(void* parameter) {
    // Called by the task service. The worker notices the flag at its next check: before an entry,
    // before a sort key, or after the sort.
    static_cast<Request*>(parameter)->cancel.store(true);
    return 0;
}

int CFolderLister::OnTaskFinished(void* parameter, int, int resultCode) {
    // An unknown pointer means there is no request to deliver; 0 is returned and nothing is
    // emitted.
    auto it = requests_.find(static_cast<Request*>(parameter));
    if (it == requests_.end()) return 0;
    // Moving the request out frees it when this function returns. The listing lives on through the
    // shared_ptr carried by the signal.
    std::unique_ptr<Request> request = std::move(it->second);
    requests_.erase(it);
    if (resultCode == TaskCode(TaskResult::kStopped) || request->cancel.load()) return 0;
    emit listed(request->listing);
    return 0;
}

}  // namespace kv::app
