/*
 * Builds a plan from a file list read off QMimeData or given directly, decides its verdict once in
 * FromList, and turns the verdict and the skipped entries into text for the user.
 */
#include "app/tree/FileJobPlan.h"

#include <QStringList>

#include "platform/Path.h"

namespace kv::app {

bool TargetInsideSource(std::string_view target, const std::vector<std::string>& sources,
                        std::string* source) {
    for (const std::string& s : sources) {
        // Returns at the first source that holds target, so *source is the earliest in list order.
        if (path::IsInside(target, s)) {
            if (source) *source = s;
            return true;
        }
    }
    return false;
}

CFileJobPlan CFileJobPlan::FromMimeData(const QMimeData& mime, const std::string& target,
                                        IFileSystem& fs) {
    return FromList(ReadFileList(mime, fs), target);
}

CFileJobPlan CFileJobPlan::FromList(FileList list, const std::string& target) {
    CFileJobPlan plan;
    plan.list_ = std::move(list);
    plan.target_ = target;
    // An empty list wins over the inside check, even when skipped entries are what made it empty.
    if (plan.list_.paths.empty()) {
        plan.verdict_ = Verdict::kNothingToDo;
    } else if (TargetInsideSource(target, plan.list_.paths)) {
        plan.verdict_ = Verdict::kTargetInsideSource;
    } else {
        plan.verdict_ = Verdict::kReady;
    }
    return plan;
}

QString CFileJobPlan::Message() const {
    // The refusal replaces the list of skipped entries rather than joining it.
    if (verdict_ == Verdict::kTargetInsideSource)
        return tr("Invalid target path. Cannot copy to the source folder or its sub folders.");
    QStringList lines;
    for (const SkippedEntry& e : list_.skipped) {
        switch (e.reason) {
            case SkippedEntry::Reason::kNotLocal:
                lines << tr("Not a local file, left out: %1").arg(e.text);
                break;
            case SkippedEntry::Reason::kVanished:
                lines << tr("No longer exists, left out: %1").arg(e.text);
                break;
            case SkippedEntry::Reason::kMalformed:
                lines << tr("Not a valid file address, left out: %1").arg(e.text);
                break;
        }
    }
    // A ready plan with nothing skipped gives an empty message.
    if (verdict_ == Verdict::kNothingToDo && lines.isEmpty())
        lines << tr("The clipboard or the drop holds no files.");
    // Lines follow the order in which the entries were read.
    return lines.join('\n');
}

}  // namespace kv::app
