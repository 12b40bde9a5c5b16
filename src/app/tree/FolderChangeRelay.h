#pragma once
// CFolderChangeRelay brings the folders a running job creates or removes to
// the folder tree's thread. The job reports each change from its worker
// through the function Hook returns; the relay notes the folder that holds
// the changed one and, after a short quiet spell, reports every noted folder
// once by folderChanged: a job creates or removes many folders in a row, and
// one listing per folder and burst is enough. A folder that was itself
// removed is not reported.
//
// Thread-safety: the function Hook returns may be called from any thread,
// also after the relay is gone (it then does nothing); everything else runs
// on the relay's thread.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace kv::app {

class CFolderChangeRelay final : public QObject {
    Q_OBJECT

  public:
    explicit CFolderChangeRelay(QObject* parent = nullptr);
    ~CFolderChangeRelay() override;

    // path was created (removed false) or removed.
    std::function<void(bool removed, const std::string& path)> Hook();

  signals:
    void folderChanged(const std::string& folder);

  private:
    struct Liveness;

    void Note(bool removed, const std::string& path);
    void Flush();

    std::shared_ptr<Liveness> liveness_;
    std::set<std::string> changed_;
    QTimer timer_;
};

}  // namespace kv::app
