#include "jobs/JobOptionCheck.h"

#include "crypto/Protect.h"
#include "jobs/JobPathCheck.h"
#include "platform/Path.h"
#include "rename/RenamingTemplate.h"

namespace kv {

namespace {

using Code = JobMessageCode;

// A filter of blanks and separators only is kept as no filter by the job
// list, so the same job would copy everything after a reload.
bool FilterHasPattern(std::string_view filter) {
    for (char c : filter) {
        if (c != ' ' && c != ';') return true;
    }
    return false;
}

CJobMessage CheckSourceOptions(const CJob& job, const IVolumeTable& volumes) {
    const bool usesTarget =
        job.operation == JobOperation::COPY || job.operation == JobOperation::MOVE;
    if (job.HasBackup() && job.operation != JobOperation::COMPRESS &&
        job.operation != JobOperation::DECOMPRESS) {
        const std::string backup = path::StripTrailingSlashes(job.backup);
        if (usesTarget) {
            if (volumes.DriveOf(job.target) == backup) return {Code::kBackupOnSameDrive, {}};
        } else {
            for (const std::string& source : job.sources) {
                if (volumes.DriveOf(source) == backup) return {Code::kBackupOnSameDrive, {}};
            }
        }
    }
    if (usesTarget && !job.target.empty()) {
        for (const std::string& source : job.sources) {
            if (path::IsInside(path::StripTrailingSlashes(job.target),
                               path::StripTrailingSlashes(source)))
                return {Code::kTargetInSourceFolder, {}};
        }
    }
    if (!job.filter.empty() && !FilterHasPattern(job.filter))
        return {Code::kFilterHasNoPattern, {job.filter}};
    return CheckJobPaths(job, volumes);
}

// Whether a template in use numbers or takes pieces of the reference. Only
// valid templates are looked at; the front ends refuse the others first.
bool TemplatesUseReference(const CJob& job) {
    auto uses = [](const std::string& text, bool allowEmpty) {
        if (!CRenamingTemplate::IsValidTemplate(text, allowEmpty)) return false;
        CRenamingTemplate::CTemplate parsed(allowEmpty);
        parsed.SetTemplate(text);
        return parsed.HasReferences();
    };
    return (job.HasFlag(CHANGE_NAME) && uses(job.name_template, false)) ||
           (job.HasFlag(CHANGE_EXTENSION) && uses(job.extension_template, true));
}

CJobMessage CheckRenameOptions(const CJob& job) {
    if (job.operation == JobOperation::ENCRYPTNAME || job.operation == JobOperation::DECRYPTNAME) {
        if (job.HasFlag(RENAME_SOURCE_FOLDERS) && !job.HasFlag(RENAME_FOLDERS))
            return {Code::kSourceFoldersNeedFolders, {}};
        return {};
    }
    if (job.operation != JobOperation::RENAME) return {};
    if (!job.HasFlag(CHANGE_NAME) && !job.HasFlag(CHANGE_EXTENSION))
        return {Code::kNoNamePartChanged, {}};
    if (!job.HasFlag(RENAME_FILES) && !job.HasFlag(RENAME_FOLDERS))
        return {Code::kNothingToRename, {}};
    if (job.HasFlag(RENAME_SOURCE_FOLDERS) && !job.HasFlag(RENAME_FOLDERS))
        return {Code::kSourceFoldersNeedFolders, {}};
    // With unmatched names renamed too, the reference only matters through
    // the pieces a template takes from it.
    if (job.HasFlag(REFERENCE_NAME) && !job.HasFlag(SKIP_UNMATCHED) && !TemplatesUseReference(job))
        return {Code::kReferenceUnused, {}};
    return {};
}

CJobMessage CheckShrinkOptions(const CJob& job) {
    if (job.operation != JobOperation::SHRINK) return {};
    if (!job.HasFlag(SHRINK_FILE_FOLDERS) && !job.HasFlag(SHRINK_SUBFOLDER_FOLDERS))
        return {Code::kNothingToShrink, {}};
    if (job.HasFlag(RESOLVE_CONFLICTS) && !job.HasFlag(SHRINK_FILE_FOLDERS))
        return {Code::kShrinkConflictsUnused, {}};
    return {};
}

CJobMessage CheckPasswordOptions(const CJob& job) {
    if (job.identifier.size() > kMaxIdentifierBytes)
        return {Code::kIdentifierTooLong, {job.identifier}};
    // No password is the front end's matter (each asks for one its own way);
    // one the job list cannot save would be lost before the run.
    if (!job.password.empty() && !IsProtectable(job.password)) {
        if (job.password.find('\0') != std::string::npos) return {Code::kPasswordHasNul, {}};
        return {Code::kPasswordNotUtf8, {}};
    }
    return {};
}

// The Trash takes what a job deletes or replaces: DELETE items, and the
// stale entries a synchronisation removes and the files a COPY or MOVE
// writes over.
CJobMessage CheckTrashOption(const CJob& job) {
    if (!job.HasFlag(USE_TRASH)) return {};
    if (job.operation == JobOperation::DELETE || job.operation == JobOperation::COPY ||
        job.operation == JobOperation::MOVE)
        return {};
    return {Code::kTrashDeletesNothing, {std::string(OperationName(job.operation))}};
}

}  // namespace

bool OperationVerifiesCopies(JobOperation operation) {
    switch (operation) {
        case JobOperation::COPY:
        case JobOperation::MOVE:
        case JobOperation::COMPRESS:
        case JobOperation::DECOMPRESS:
            return true;
        default:
            return false;
    }
}

CJobMessage CheckJobOptions(const CJob& job, const IVolumeTable& volumes, unsigned parts) {
    CJobMessage message;
    if (parts & kJobShrinkOptions) message = CheckShrinkOptions(job);
    if (message.ok() && (parts & kJobRenameOptions)) message = CheckRenameOptions(job);
    if (message.ok() && (parts & kJobSourceOptions)) message = CheckSourceOptions(job, volumes);
    if (message.ok() && (parts & kJobSourceOptions)) message = CheckTrashOption(job);
    if (message.ok() && (parts & kJobPasswordOptions)) message = CheckPasswordOptions(job);
    // Verification after copy on a job that writes nothing to verify.
    if (message.ok() && (parts & kJobSourceOptions) && job.HasFlag(VERIFY_COPIES) &&
        !OperationVerifiesCopies(job.operation))
        message = {Code::kVerifyWritesNothing, {}};
    return message;
}

}  // namespace kv
