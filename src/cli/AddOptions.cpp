#include "cli/AddOptions.h"

#include <iostream>
#include <map>

#include "cli/CommandLinePath.h"
#include "cli/OpenJobList.h"
#include "cli/UsageError.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordHandler.h"
#include "jobs/JobOptionCheck.h"
#include "jobs/OperationWord.h"
#include "jobs/SourceList.h"
#include "platform/Path.h"
#include "rename/RenamingTemplate.h"

namespace kv::cli {

namespace {

bool IsNameJob(JobOperation operation) {
    return operation == JobOperation::ENCRYPTNAME || operation == JobOperation::DECRYPTNAME;
}

// The folder options of encrypt-name and decrypt-name; a usage error for
// --no-rename-folders with any other operation. Folders are renamed by
// default.
void ApplyNameOptions(const AddOptions& o, CJob* job) {
    if (o.unverified && job->operation != JobOperation::DECRYPTNAME)
        throw UsageError{"--unverified is used only by decrypt-name"};
    if (!IsNameJob(job->operation)) {
        if (o.noRenameFolders)
            throw UsageError{"--no-rename-folders is used only by encrypt-name and decrypt-name"};
        return;
    }
    if (o.renameFolders && o.noRenameFolders)
        throw UsageError{"--rename-folders and --no-rename-folders exclude each other"};
    if (o.renameFolders) job->SetFlag(RENAME_FOLDERS, true);
    if (o.noRenameFolders) job->SetFlag(RENAME_FOLDERS, false);
    if (o.renameSourceFolders) job->SetFlag(RENAME_SOURCE_FOLDERS, true);
    if (o.resolveConflicts) job->SetFlag(RESOLVE_CONFLICTS, true);
    if (o.unverified) job->SetFlag(DECRYPT_UNVERIFIED_NAMES, true);
}

// The compress and decompress options; a usage error for any other operation.
// The password of --encrypt / --with-password is read here, never taken
// from the command line.
void ApplyArchiveOptions(const AddOptions& o, CJob* job) {
    const bool compress = job->operation == JobOperation::COMPRESS;
    const bool decompress = job->operation == JobOperation::DECOMPRESS;
    if (!compress && (o.level || o.sizeMB || o.noRootFolder || o.encrypt))
        throw UsageError{
            "--level, --size, --no-root-folder and --encrypt are used only by compress"};
    if (!decompress && (o.rootFolder || o.withPassword))
        throw UsageError{"--root-folder and --with-password are used only by decompress"};
    if (!compress && !decompress) return;
    if (o.level) {
        if (*o.level < 0 || *o.level > 256) throw UsageError{"--level takes 0 to 256"};
        job->from_level = *o.level;
    }
    if (o.sizeMB) {
        if (*o.sizeMB < 1) throw UsageError{"--size takes a number of megabytes from 1"};
        job->archive_size = *o.sizeMB;
    }
    if (o.noRootFolder) job->SetFlag(ARCHIVE_ROOT_FOLDER, false);
    if (o.rootFolder) job->SetFlag(EXTRACT_ROOT_FOLDER, true);
    const bool wantsPassword = o.encrypt || o.withPassword;
    if (!wantsPassword) {
        if (!o.password.passwordFile.empty())
            throw UsageError{compress ? "--password-file needs --encrypt"
                                      : "--password-file needs --with-password"};
        return;
    }
    std::string password, error;
    // A new password for archives being written is asked twice; whether the
    // job list can keep it is left to the option check.
    if (!ObtainPassword(o.password, compress, &password, &error)) throw UsageError{error};
    job->password = std::move(password);
    // Encryption stays asked for even if the password is lost on the way.
    if (compress) job->SetFlag(ARCHIVE_ENCRYPT, true);
}

// The rename options; a usage error for any other operation.
void ApplyRenameOptions(const AddOptions& o, CJob* job) {
    const bool any = o.nameTemplate || o.extTemplate || o.reference || o.numbering || o.keepName ||
                     o.noRenameFiles || o.renameUnmatched || o.noResolveConflicts ||
                     ((o.renameFolders || o.renameSourceFolders) && !IsNameJob(job->operation));
    if (job->operation != JobOperation::RENAME) {
        if (any) throw UsageError{"the rename options are used only by rename"};
        // The order of numbering.
        if (o.order || o.descending)
            throw UsageError{"--order and --descending are used only by rename"};
        return;
    }
    // Combinations under which an option would change nothing.
    if (o.keepName && o.nameTemplate)
        throw UsageError{
            "--keep-name keeps the old name, so --name-template would not be used: "
            "drop one of them"};
    if (o.renameUnmatched && !o.reference)
        throw UsageError{"--rename-unmatched needs --reference TEMPLATE"};
    if (o.resolveConflicts && o.noResolveConflicts)
        throw UsageError{"--resolve-conflicts and --no-resolve-conflicts exclude each other"};
    if (o.keepName) job->SetFlag(CHANGE_NAME, false);
    if (o.noRenameFiles) job->SetFlag(RENAME_FILES, false);
    if (o.renameFolders) job->SetFlag(RENAME_FOLDERS, true);
    if (o.renameSourceFolders) job->SetFlag(RENAME_SOURCE_FOLDERS, true);
    if (o.resolveConflicts) job->SetFlag(RESOLVE_CONFLICTS, true);
    if (o.renameUnmatched) job->SetFlag(SKIP_UNMATCHED, false);
    if (o.noResolveConflicts) job->SetFlag(RESOLVE_CONFLICTS, false);
    if (o.nameTemplate) job->name_template = *o.nameTemplate;
    if (o.extTemplate) {
        job->extension_template = *o.extTemplate;
        job->SetFlag(CHANGE_EXTENSION, true);
    }
    if (o.reference) {
        job->reference = *o.reference;
        job->SetFlag(REFERENCE_NAME, true);
    }
    if (o.numbering) {
        static const std::map<std::string, int32_t> modes = {
            {"folders", 0}, {"top", 1}, {"global", 2}};
        auto mode = modes.find(*o.numbering);
        if (mode == modes.end()) throw UsageError{"--numbering takes folders, top or global"};
        job->numbering_mode = mode->second;
    }
    auto invalid = [](const char* which) {
        return UsageError{std::string("Invalid format for ") + which +
                          " template. Please check and enter again."};
    };
    if (job->HasFlag(CHANGE_NAME) && !CRenamingTemplate::IsValidTemplate(job->name_template, false))
        throw invalid("name");
    if (job->HasFlag(CHANGE_EXTENSION) &&
        !CRenamingTemplate::IsValidTemplate(job->extension_template, true))
        throw invalid("extension");
    if (job->HasFlag(REFERENCE_NAME) && !CRenamingTemplate::IsValidReference(job->reference))
        throw invalid("reference");

    // Whether a template in use has a serial number.
    bool serial = false;
    auto inspect = [&](const std::string& text, bool allowEmpty) {
        CRenamingTemplate::CTemplate parsed(allowEmpty);
        parsed.SetTemplate(text);
        for (const auto& entity : parsed.Entities())
            serial = serial || entity->GetType() == CRenamingTemplate::SERIAL;
    };
    if (job->HasFlag(CHANGE_NAME)) inspect(job->name_template, false);
    if (job->HasFlag(CHANGE_EXTENSION)) inspect(job->extension_template, true);
    if (o.numbering && !serial)
        throw UsageError{
            "--numbering needs a serial number such as <###> in --name-template or "
            "--ext-template"};
    // The order of numbering: only serial numbers follow it.
    if (o.order) {
        const std::optional<RenameOrder> order = ParseRenameOrder(*o.order);
        if (!order) throw UsageError{"--order takes " + RenameOrderNames()};
        job->rename_order = *order;
    }
    if (o.descending) job->SetFlag(RENAME_DESCENDING, true);
    if ((o.order || o.descending) && !serial)
        throw UsageError{
            "--order and --descending set the order of serial numbers: add one such as <###> "
            "to --name-template or --ext-template"};
}

bool UsesPassword(JobOperation operation) {
    return operation == JobOperation::ENCRYPT || operation == JobOperation::DECRYPT ||
           operation == JobOperation::ENCRYPTNAME || operation == JobOperation::DECRYPTNAME;
}

// The identifier of the encrypting jobs; a usage error for the identifier or
// a password file with an operation that takes neither.
void ApplyIdentifier(const AddOptions& o, CJob* job) {
    if (!UsesPassword(job->operation)) {
        if (o.identifier)
            throw UsageError{
                "--identifier is used only by encrypt, decrypt, encrypt-name and "
                "decrypt-name"};
        if (!o.password.passwordFile.empty() && job->operation != JobOperation::COMPRESS &&
            job->operation != JobOperation::DECOMPRESS)
            throw UsageError{
                "--password-file is used only by encrypt, decrypt, encrypt-name, "
                "decrypt-name, compress and decompress"};
        return;
    }
    if (o.identifier) job->identifier = *o.identifier;
}

// The encryption format of encrypt and encrypt-name, check-only decryption,
// and the zip cipher of an encrypted compress; a usage error where an option
// would change nothing, so that nobody believes a job checks or writes what
// it does not.
void ApplyEncryptionOptions(const AddOptions& o, CJob* job) {
    const JobOperation operation = job->operation;
    if (o.format) {
        if (operation != JobOperation::ENCRYPT && operation != JobOperation::ENCRYPTNAME)
            throw UsageError{"--format is used only by encrypt and encrypt-name"};
        if (*o.format != "1" && *o.format != "2")
            throw UsageError{"--format takes 1 (the older, less secure format) or 2 (the default)"};
        job->SetFlag(ENCRYPT_FORMAT_1, *o.format == "1");
    }
    if (o.check) {
        if (operation != JobOperation::DECRYPT && operation != JobOperation::DECRYPTNAME)
            throw UsageError{"--check is used only by decrypt and decrypt-name"};
        job->SetFlag(CHECK_ONLY, true);
    }
    if (o.zipEncryption) {
        if (operation != JobOperation::COMPRESS)
            throw UsageError{"--zip-encryption is used only by compress (with --encrypt)"};
        if (!o.encrypt) throw UsageError{"--zip-encryption needs --encrypt"};
        if (*o.zipEncryption != "aes" && *o.zipEncryption != "zipcrypto")
            throw UsageError{"--zip-encryption takes aes (the default) or zipcrypto"};
        job->SetFlag(ZIP_TRADITIONAL_ENCRYPTION, *o.zipEncryption == "zipcrypto");
    }
}

// The password of the encrypting jobs. It is asked for last, once everything
// else is known to be right, and twice on a terminal for the encrypting jobs.
void ApplyPasswordOptions(const AddOptions& o, CJob* job) {
    if (!UsesPassword(job->operation)) return;
    PasswordOptions source = o.password;
    if (!source.passwordFile.empty()) source.passwordFile = MakeAbsolute(source.passwordFile);
    const bool confirm =
        job->operation == JobOperation::ENCRYPT || job->operation == JobOperation::ENCRYPTNAME;
    std::string error;
    if (!ObtainPassword(source, confirm, &job->password, &error)) throw UsageError{error};
}

// The usage error of a job that the option check refuses, worded after the
// options of the command line where they differ from the job's own terms.
UsageError OptionError(const CJobMessage& message, const CJob& job) {
    switch (message.code) {
        case JobMessageCode::kNothingToShrink:
            return {
                "--no-files and --no-subfolders together leave nothing to shrink: give at "
                "most one of them"};
        case JobMessageCode::kShrinkConflictsUnused:
            return {
                "--resolve-conflicts applies to the files that shrink lifts, which "
                "--no-files turns off: drop one of them"};
        case JobMessageCode::kNoNamePartChanged:
            return {
                "--keep-name changes nothing without --ext-template: add --ext-template "
                "TEMPLATE"};
        case JobMessageCode::kNothingToRename:
            return {"--no-rename-files leaves nothing to rename: add --rename-folders"};
        case JobMessageCode::kSourceFoldersNeedFolders:
            if (IsNameJob(job.operation))
                return {
                    "--rename-source-folders renames folders, which --no-rename-folders "
                    "turns off: drop one of them"};
            return {"--rename-source-folders needs --rename-folders"};
        case JobMessageCode::kReferenceUnused:
            return {
                "--reference with --rename-unmatched changes nothing unless a template uses "
                "its pieces: add <@1> (or <@2> ...) to --name-template or --ext-template"};
        case JobMessageCode::kVerifyWritesNothing:
            return {
                "--verify is used only by copy, move, compress and decompress, which write "
                "copies that can be read back (encrypt and decrypt rewrite files in place and "
                "are not verified)"};
        case JobMessageCode::kTrashDeletesNothing:
            return {
                "--trash applies to jobs that delete or replace files: delete, and copy "
                "or move (with --sync, or replacing existing files); not " +
                (message.subjects.empty() ? std::string() : message.subjects.front())};
        case JobMessageCode::kIdentifierTooLong:
            return {
                "the identifier takes at most 15 bytes of UTF-8 (a character outside ASCII "
                "takes 2 to 4)"};
        default:
            return {EnglishJobMessage(message)};
    }
}

// Refuses the job with the first option rule of `parts` that it breaks.
void CheckOptions(const CJob& job, const IVolumeTable& volumes, unsigned parts) {
    const CJobMessage message = CheckJobOptions(job, volumes, parts);
    if (!message.ok()) throw OptionError(message, job);
}

// What a job's sources lose to RemoveNestedSources, said on stderr once the
// job is known to be good.
void ReportDroppedSources(const std::vector<DroppedSource>& dropped) {
    for (const DroppedSource& d : dropped) {
        if (d.path == d.container)
            std::cerr << "kestrovane-cli: Dropped " << d.path << ": it is already a source\n";
        else
            std::cerr << "kestrovane-cli: Dropped " << d.path << ": it lies inside " << d.container
                      << ", which is already a source\n";
    }
}

}  // namespace

std::unique_ptr<CJob> BuildJob(COpenJobList& session, const AddOptions& o) {
    const std::optional<JobOperation> operation = OperationFromWord(o.operation);
    if (!operation) throw UsageError{"unknown operation \"" + o.operation + "\""};
    auto job = std::make_unique<CJob>();
    job->operation = *operation;
    job->flags = CJob::DefaultFlags(job->operation);
    if (o.noAbort) job->SetFlag(ABORT_ON_ERROR, false);
    IFileSystem& fs = session.Manager().FileSystem();
    for (const std::string& source : o.sources) {
        std::string absolute = MakeAbsolute(source);
        if (!fs.Exists(absolute)) throw UsageError{"no such file or folder: " + absolute};
        job->sources.push_back(absolute);
    }
    // A source inside another one would be worked on twice.
    const std::vector<DroppedSource> dropped = RemoveNestedSources(&job->sources);
    if (job->UsesTarget()) {
        if (o.target.empty()) throw UsageError{o.operation + " needs --target DIR"};
        job->target = MakeAbsolute(o.target);
    } else if (!o.target.empty()) {
        throw UsageError{"--target is used only by copy and move"};
    }
    if (o.sync && !job->UsesTarget())
        throw UsageError{"--sync is used only by copy and move (with --target)"};
    job->sync = o.sync;
    job->filter = o.filter;
    if (job->operation == JobOperation::SHRINK) {
        if (o.noFiles) job->SetFlag(SHRINK_FILE_FOLDERS, false);
        if (o.noSubfolders) job->SetFlag(SHRINK_SUBFOLDER_FOLDERS, false);
        if (o.resolveConflicts) job->SetFlag(RESOLVE_CONFLICTS, true);
    } else {
        if (o.noFiles) throw UsageError{"--no-files is used only by shrink"};
        if (o.noSubfolders) throw UsageError{"--no-subfolders is used only by shrink"};
        if (o.resolveConflicts && !IsNameJob(job->operation) &&
            job->operation != JobOperation::RENAME)
            throw UsageError{
                "--resolve-conflicts is used only by shrink, rename, encrypt-name "
                "and decrypt-name"};
    }
    if (!o.backup.empty()) {
        if (job->operation == JobOperation::COMPRESS || job->operation == JobOperation::DECOMPRESS)
            throw UsageError{
                "--backup is not used by compress and decompress: archives are not "
                "repeated on a backup drive"};
        job->backup = MakeAbsolute(o.backup);
        if (!fs.IsDirectory(job->backup))
            throw UsageError{"the backup drive " + job->backup + " is not a folder"};
    }
    if (o.isNew && o.run) throw UsageError{"--new and --run exclude each other"};
    // Verification after copy; the option check refuses it where nothing is written.
    if (o.verify) job->SetFlag(VERIFY_COPIES, true);
    ApplyRenameOptions(o, job.get());
    ApplyArchiveOptions(o, job.get());
    ApplyNameOptions(o, job.get());
    ApplyIdentifier(o, job.get());
    ApplyEncryptionOptions(o, job.get());
    // Preview and free space: what --preview lists and what is measured.
    const bool copyOrMove =
        job->operation == JobOperation::COPY || job->operation == JobOperation::MOVE;
    if (o.preview && job->operation != JobOperation::RENAME && !copyOrMove &&
        job->operation != JobOperation::DELETE)
        throw UsageError{"--preview is used only by copy, move, delete and rename"};
    if (o.noSpaceCheck && !copyOrMove)
        throw UsageError{"--no-space-check is used only by copy and move"};
    if (o.noSpaceCheck && o.preview)
        throw UsageError{"--preview adds no job, so --no-space-check would not be used"};
    // The Trash; the option check refuses it on a job that deletes nothing.
    if (o.trash) job->SetFlag(USE_TRASH, true);
    // The conflict policy: a known name, on an operation that takes one.
    if (o.onConflict) {
        if (!TakesConflictPolicy(job->operation))
            throw UsageError{"--on-conflict is used only by copy, move and decompress"};
        const std::optional<ConflictPolicy> policy = ParseConflictPolicy(*o.onConflict);
        if (!policy)
            throw UsageError{"--on-conflict takes one of " + ConflictPolicyNames() + ", not \"" +
                             *o.onConflict + "\""};
        job->on_conflict = *policy;
    }
    const IVolumeTable& volumes = session.Manager().Volumes();
    CheckOptions(*job, volumes, kAllJobOptions);
    ApplyPasswordOptions(o, job.get());
    CheckOptions(*job, volumes, kJobPasswordOptions);
    job->state = o.isNew ? JobState::NEW : JobState::SCHEDULED;
    job->id = session.Manager().NewJobId();
    ReportDroppedSources(dropped);
    return job;
}

}  // namespace kv::cli
