#include "jobs/JobPathCheck.h"

#include "platform/Path.h"

namespace kv {

namespace {

bool UsesTarget(const CJob& job) { return job.operation == COPY || job.operation == MOVE; }

// COMPRESS and DECOMPRESS write beside their sources and take no backup drive.
bool UsesBackup(const CJob& job) {
    return job.HasBackup() && job.operation != COMPRESS && job.operation != DECOMPRESS;
}

// Compares one output path of a source (where the job writes what it reads
// from source) with every source of the job.
std::string CheckOutput(const CJob& job, const std::string& output, const std::string& what) {
    for (const std::string& raw : job.sources) {
        const std::string source = path::StripTrailingSlashes(raw);
        if (source.empty()) continue;
        if (output == source)
            return what + " " + output + " is the source " + source +
                   " itself: the job would overwrite or delete the files it works on.";
        if (path::IsInside(output, source))
            return what + " " + output + " lies inside the source " + source +
                   ": the job would work on its own output again and again.";
        if (path::IsInside(source, output))
            return "The source " + source + " lies inside " + output +
                   ", where the job writes: the job would overwrite or delete its own source.";
    }
    return {};
}

}  // namespace

std::string CheckJobPaths(const CJob& job, const IVolumeTable& volumes) {
    const bool backup = UsesBackup(job);
    if (UsesTarget(job)) {
        const std::string target = path::StripTrailingSlashes(job.target);
        if (target.empty()) return {};
        std::string backupTarget;
        if (backup) backupTarget = volumes.ReplaceDrive(target, job.backup);
        for (const std::string& raw : job.sources) {
            const std::string name = path::FileName(path::StripTrailingSlashes(raw));
            if (name.empty()) continue;
            std::string message = CheckOutput(job, path::Join(target, name), "The target");
            if (message.empty() && backup)
                message = CheckOutput(job, path::Join(backupTarget, name), "The backup copy");
            if (!message.empty()) return message;
        }
        return {};
    }
    if (!backup) return {};
    for (const std::string& raw : job.sources) {
        const std::string source = path::StripTrailingSlashes(raw);
        if (source.empty()) continue;
        std::string message =
            CheckOutput(job, volumes.ReplaceDrive(source, job.backup), "The backup copy");
        if (!message.empty()) return message;
    }
    return {};
}

std::vector<std::string> JobOutputRoots(const CJob& job, const IVolumeTable& volumes) {
    std::vector<std::string> roots;
    const bool backup = UsesBackup(job);
    if (UsesTarget(job)) {
        const std::string target = path::StripTrailingSlashes(job.target);
        if (target.empty()) return roots;
        roots.push_back(target);
        if (backup) roots.push_back(volumes.ReplaceDrive(target, job.backup));
    } else if (backup) {
        roots.push_back(path::StripTrailingSlashes(job.backup));
    }
    return roots;
}

}  // namespace kv
