#pragma once
// CFileJobPlan turns a file list from the clipboard or a drop into the
// sources, target and effect of a COPY or MOVE job, after the checks that
// keep a job from harming its own sources: entries that are not existing
// local files are left out (and reported), an empty list makes no job, and a
// target that is a source or lies inside one is refused. The main window
// creates the job from a plan whose verdict is kReady.
//
// A plain value; user interface thread (it reads QMimeData).

#include <QCoreApplication>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "app/tree/FileClipboard.h"

class QMimeData;

namespace kv {
class IFileSystem;
}

namespace kv::app {

// True when target equals one of sources or lies inside one, compared by
// whole path components: "/data2" is not inside "/data", and every path is
// inside "/". *source (optional) names the first source that contains it.
bool TargetInsideSource(std::string_view target, const std::vector<std::string>& sources,
                        std::string* source = nullptr);

class CFileJobPlan {
    Q_DECLARE_TR_FUNCTIONS(kv::app::CFileJobPlan)

  public:
    enum class Verdict {
        kReady,               // make the job
        kNothingToDo,         // no usable path in the list
        kTargetInsideSource,  // refused: the target is a source or inside one
    };

    static CFileJobPlan FromMimeData(const QMimeData& mime, const std::string& target,
                                     IFileSystem& fs);
    static CFileJobPlan FromList(FileList list, const std::string& target);

    Verdict verdict() const { return verdict_; }
    const FileList& list() const { return list_; }
    const std::vector<std::string>& sources() const { return list_.paths; }
    const std::string& target() const { return target_; }
    // kDropMove for a MOVE job, else kDropCopy.
    int effect() const { return list_.effect; }

    // What to tell the user: the refusal, or the entries that were left
    // out (one per line); empty when there is nothing to say.
    QString Message() const;

  private:
    Verdict verdict_ = Verdict::kNothingToDo;
    FileList list_;
    std::string target_;
};

}  // namespace kv::app
