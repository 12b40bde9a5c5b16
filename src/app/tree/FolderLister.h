#pragma once
// CFolderLister lists folders for the folder tree on a worker thread of its
// own, so that a slow or huge folder never stalls the window. The worker
// reads the folder through IFileSystem, learns for each subfolder whether it
// holds folders (unless files are shown), shows encrypted names in plain
// where the password store already knows the password (it never asks: a name
// that needs a prompt is marked for the user interface thread), and sorts the
// entries. The result comes back by a queued call as the signal listed, on
// the thread that owns the lister. A cancelled listing delivers nothing.
//
// Thread-safety: create, use and destroy on one thread (the user interface
// thread); the worker touches only the listing it was given and the file
// system, which must allow calls from it.

#include <QObject>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/tree/FolderListing.h"
#include "app/tree/QueuedCallPoster.h"
#include "tasks/TaskExecuter.h"
#include "tasks/TaskService.h"

namespace kv {
class CPasswordProvider;
class IFileSystem;
}  // namespace kv

namespace kv::app {

class CFolderLister final : public QObject, private CTaskExecuter {
    Q_OBJECT

  public:
    // passwords may be null: encrypted names are then shown as they are.
    CFolderLister(IFileSystem& fs, CPasswordProvider* passwords, QObject* parent = nullptr);
    ~CFolderLister() override;

    // Starts listing folder and returns at once with the listing's ticket,
    // or -1 when the worker could not take it.
    int List(const std::string& folder, bool showFiles);
    // The listing will not be delivered; the worker leaves it soon.
    void Cancel(int ticket);
    // Listings started and not yet delivered or dropped.
    int InFlight() const { return static_cast<int>(requests_.size()); }

  signals:
    // One listing is complete (or failed: see its status).
    void listed(std::shared_ptr<kv::app::FolderListing> listing);

  private:
    struct Request;

    int Execute(void* parameter, int taskId) override;
    int Stop(void* parameter) override;
    int OnTaskFinished(void* parameter, int taskPosition, int result) override;

    IFileSystem& fs_;
    CPasswordProvider* passwords_;
    std::unordered_map<const Request*, std::unique_ptr<Request>> requests_;
    CQueuedCallPoster poster_;
    CTaskService service_;
};

}  // namespace kv::app
