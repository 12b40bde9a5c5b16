/*
 * Checks that no path a job writes to is, lies inside, or holds one of its sources, and lists the
 * output roots a source walk must avoid. For COPY and MOVE, the output for a source is the target
 * joined with the source's last name, plus that path's twin on the backup drive. For other
 * operations with a backup, it is the source's own twin on the backup drive. CheckOutput compares
 * one output with every source, with trailing slashes removed, and returns the first relation
 * found.
 */
#include "jobs/JobPathCheck.h"

#include "platform/Path.h"

namespace kv {

namespace {

// Only COPY and MOVE read job.target. Every other operation writes beside its sources or in place.
bool UsesTarget(const CJob& job) {
    return job.operation == JobOperation::COPY || job.operation == JobOperation::MOVE;
}

// COMPRESS and DECOMPRESS write beside their sources and take no backup drive.
bool UsesBackup(const CJob& job) {
    return job.HasBackup() && job.operation != JobOperation::COMPRESS &&
           job.operation != JobOperation::DECOMPRESS;
}

// Which output a check is about: the target folder or the backup drive's twin.
enum class Output { kTarget, kBackup };

// Compares one output path of a source (where the job writes what it reads
// from source) with every source of the job.
CJobMessage CheckOutput(const CJob& job, const std::string& output, Output what) {
    // Picks the target or backup flavour of each code, so the sentence names the right output.
    const bool target = what == Output::kTarget;
    for (const std::string& raw : job.sources) {
        const std::string source = path::StripTrailingSlashes(raw);
        // A source that strips to nothing is never compared, so it cannot match any output.
        if (source.empty()) continue;
        JobMessageCode code = JobMessageCode::kNone;
        // Equality is tested before either containment test, so an output equal to a source is
        // always reported as "is the source". For example, with source "/data/a" and target
        // "/data", the output "/data/a" gives kTargetIsSource.
        if (output == source)
            code = target ? JobMessageCode::kTargetIsSource : JobMessageCode::kBackupIsSource;
        else if (path::IsInside(output, source))
            code =
                target ? JobMessageCode::kTargetInsideSource : JobMessageCode::kBackupInsideSource;
        else if (path::IsInside(source, output))
            code =
                target ? JobMessageCode::kSourceInsideTarget : JobMessageCode::kSourceInsideBackup;
        // Subjects go in as output, then source, the order EnglishJobMessage reads them in. The
        // first failing source ends the loop.
        if (code != JobMessageCode::kNone) return {code, {output, source}};
    }
    return {};
}

}  // namespace

CJobMessage CheckJobPaths(const CJob& job, const IVolumeTable& volumes) {
    const bool backup = UsesBackup(job);
    if (UsesTarget(job)) {
        const std::string target = path::StripTrailingSlashes(job.target);
        // An empty target passes: there is no output to compare yet.
        if (target.empty()) return {};
        std::string backupTarget;
        // The twin is worked out once from the stripped target. Each source's name is then joined
        // to it.
        if (backup) backupTarget = volumes.ReplaceDrive(target, job.backup);
        for (const std::string& raw : job.sources) {
            // For example, with source "/data/photos/" and target "/backup", the name is "photos"
            // and the output checked is "/backup/photos".
            const std::string name = path::FileName(path::StripTrailingSlashes(raw));
            if (name.empty()) continue;
            CJobMessage message = CheckOutput(job, path::Join(target, name), Output::kTarget);
            // The backup twin is checked only when the target output passed, so each source yields
            // at most one message.
            if (message.ok() && backup)
                message = CheckOutput(job, path::Join(backupTarget, name), Output::kBackup);
            if (!message.ok()) return message;
        }
        return {};
    }
    // Without a target and without a backup, nothing is written outside the sources, so there is
    // nothing to check.
    if (!backup) return {};
    for (const std::string& raw : job.sources) {
        const std::string source = path::StripTrailingSlashes(raw);
        if (source.empty()) continue;
        CJobMessage message =
            CheckOutput(job, volumes.ReplaceDrive(source, job.backup), Output::kBackup);
        if (!message.ok()) return message;
    }
    return {};
}

// For operations other than COPY and MOVE, the one root returned is the backup path itself with
// trailing slashes removed, not one twin per source.
std::vector<std::string> JobOutputRoots(const CJob& job, const IVolumeTable& volumes) {
    std::vector<std::string> roots;
    const bool backup = UsesBackup(job);
    if (UsesTarget(job)) {
        const std::string target = path::StripTrailingSlashes(job.target);
        // An empty target gives no roots, even when a backup is set.
        if (target.empty()) return roots;
        roots.push_back(target);
        if (backup) roots.push_back(volumes.ReplaceDrive(target, job.backup));
    } else if (backup) {
        roots.push_back(path::StripTrailingSlashes(job.backup));
    }
    return roots;
}

}  // namespace kv
