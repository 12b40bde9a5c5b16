#include "cli/CliApp.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "cli/CliLoop.h"
#include "cli/CliOutput.h"
#include "cli/CliPasswordDialog.h"
#include "cli/CliPrompter.h"
#include "cli/PasswordSource.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordHandler.h"
#include "exec/RenamePreview.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobOptionCheck.h"
#include "joblist/JobManager.h"
#include "joblist/JobScheduler.h"
#include "jobs/JobText.h"
#include "jobs/SourceList.h"
#include "platform/Clock.h"
#include "platform/MemorySettingsStore.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "rename/RenamingTemplate.h"

namespace kv::cli {

namespace {

const std::map<std::string, JobOperation>& OperationWords() {
    static const std::map<std::string, JobOperation> words = {
        {"copy", JobOperation::COPY},         {"move", JobOperation::MOVE},
        {"delete", JobOperation::DELETE},     {"clean", JobOperation::CLEAN},
        {"shrink", JobOperation::SHRINK},     {"rename", JobOperation::RENAME},
        {"encrypt", JobOperation::ENCRYPT},   {"decrypt", JobOperation::DECRYPT},
        {"compress", JobOperation::COMPRESS}, {"decompress", JobOperation::DECOMPRESS},
        {"encrypt-name", JobOperation::ENCRYPTNAME}, {"decrypt-name", JobOperation::DECRYPTNAME}};
    return words;
}

std::string MakeAbsolute(const std::string& p) {
    std::filesystem::path path(p);
    if (!path.is_absolute()) {
        std::error_code ec;
        path = std::filesystem::current_path(ec) / path;
    }
    return path::StripTrailingSlashes(path.lexically_normal().string());
}

struct UsageError {
    std::string message;
};

// The job list that one command works on, opened with its lock, together
// with what runs it on the command line: the loop, the scheduler and the
// answers to questions.
class COpenJobList : public IJobListListener {
public:
    explicit COpenJobList(bool yes) : prompter_(yes) {}

    // Opens the job list; false (with the message printed) when it cannot.
    // With readOnlyFallback, a job list that another process owns is opened
    // read-only from its last saved catalogue (for commands that only show
    // it), and stderr says whose it is and how old the figures are. A
    // catalogue that the system fails to read fails every command and is
    // left as it is. One that is damaged was set aside by the manager: the
    // command that found it says where and stops (false) without doing
    // anything else, since what it was asked to do was meant for the lost
    // list; the next command works on the empty list.
    bool Open(const std::string& dataDir, bool readOnlyFallback) {
        if (!manager_.Initialize(dataDir.empty() ? std::string() : MakeAbsolute(dataDir))) {
            if (readOnlyFallback && manager_.IsLockedByOther()) return OpenReadOnly();
            std::cerr << "kestrovane-cli: " << manager_.Error() << "\n";
            return false;
        }
        if (!manager_.Notice().empty()) {
            std::cerr << "kestrovane-cli: " << manager_.Notice() << "\n"
                      << "kestrovane-cli: nothing else was done; run the command again to work "
                         "on the empty job list\n";
            return false;
        }
        scheduler_ = std::make_unique<CJobScheduler>(manager_, loop_, prompter_, loop_.Queue());
        scheduler_->SetListener(this);
        loop_.SetTimerHandler([this](int id) {
            scheduler_->OnTimer(id);
            // Once the start-next timer has fired, a job either runs or none waits.
            if (id == CJobScheduler::kStartNextTimer) startNextPending_ = false;
        });
        return true;
    }

    // Saves and lets go of the job list.
    bool Close() {
        if (manager_.IsReadOnly()) return true;
        if (scheduler_) scheduler_->Close();
        return manager_.SaveIfChanged();
    }

    CJobManager& Manager() { return manager_; }
    CJobScheduler& Scheduler() { return *scheduler_; }
    CCliPrompter& Prompter() { return prompter_; }

    // The index of JOB (an id, or a 1-based row number).
    int Resolve(const std::string& text) {
        for (int i = 0; i < manager_.Count(); ++i) {
            if (manager_.At(i)->id == text) return i;
        }
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
            text.size() < 10) {
            int row = std::stoi(text);
            if (row >= 1 && row <= manager_.Count()) return row - 1;
        }
        throw UsageError{"no job \"" + text + "\" (give a job id or a row number; see `list`)"};
    }

    // Runs jobs by the scheduling rules until none is running or waiting to
    // start; with startNext false only the job already running is waited
    // for. Ctrl-C pauses the running job; a shutdown (SIGTERM) or a closed
    // terminal (SIGHUP) stops it keeping it scheduled, as closing the
    // program does, so that the next `run` continues it. Returns the exit
    // status.
    int RunJobs(bool startNext = true) {
        CCliLoop::CatchSignals();
        scheduler_->Open();
        if (startNext && !scheduler_->IsJobRunning())
            scheduler_->OnTimer(CJobScheduler::kStartNextTimer);
        terminal_ = IsTerminal(1);
        // The next job starts 100 ms after a run ends; with none waiting the
        // loop ends at once instead of sitting out that delay.
        int signal = loop_.RunUntil([&] {
            if (scheduler_->IsJobRunning()) return false;
            return !startNext || !startNextPending_ || !AnyScheduled();
        });
        startNextPending_ = false;
        if (signal != 0) {
            const int running = scheduler_->RunningIndex();
            if (running >= 0 && CCliLoop::IsInterrupt(signal)) {
                scheduler_->Pause(running, false);
            } else if (running >= 0) {
                if (terminal_) std::cout << "\r\x1b[K" << std::flush;
                std::cerr << "kestrovane-cli: stopped by " << CCliLoop::SignalName(signal)
                          << "; job " << manager_.At(running)->id
                          << " stays scheduled and continues with the next `run`\n";
            }
            if (!Close()) {
                std::cerr << "kestrovane-cli: the job list could not be saved in "
                          << manager_.DataFolder() << "\n";
            }
            return kExitInterrupted;
        }
        if (!Close()) {
            std::cerr << "kestrovane-cli: the job list could not be saved in "
                      << manager_.DataFolder() << "\n";
            return kExitFailed;
        }
        return failed_ ? kExitFailed : kExitOk;
    }

    bool AnyScheduled() const { return CountInState(JobState::SCHEDULED) > 0; }

    int CountInState(JobState state) const {
        int count = 0;
        for (int i = 0; i < manager_.Count(); ++i) {
            if (manager_.At(i)->state == state) ++count;
        }
        return count;
    }

    // IJobListListener
    void OnProgress(int index, const CJobStatus& status, const JobTiming& timing) override {
        if (!terminal_) return;
        const uint64_t now = TickCount();
        if (now - lastDraw_ < 200) return;
        lastDraw_ = now;
        std::string line = ProgressLine(*manager_.At(index), status, timing);
        const int width = TerminalWidth();
        if (width > 1 && line.size() >= static_cast<size_t>(width))
            line.resize(static_cast<size_t>(width - 1));
        std::cout << "\r" << line << "\x1b[K" << std::flush;
    }

    void OnJobEnded(int index, ExecResult result) override {
        const CJob& job = *manager_.At(index);
        if (terminal_) std::cout << "\r\x1b[K";
        std::cout << FinalLine(job, result) << std::endl;
        if (RunFailed(result) || job.status.error_files > 0) failed_ = true;
        startNextPending_ = result != ExecResult::kStopped;
        lastDraw_ = 0;
    }

private:
    bool OpenReadOnly() {
        const int64_t owner = manager_.LockOwner();
        if (!manager_.OpenReadOnly(manager_.DataFolder())) {
            std::cerr << "kestrovane-cli: " << manager_.Error() << "\n";
            return false;
        }
        std::cerr << "kestrovane-cli: the job list in " << manager_.DataFolder()
                  << " is in use by another Kestrovane process (process id "
                  << (owner > 0 ? std::to_string(owner) : "unknown") << "); ";
        FileInfo info;
        if (manager_.FileSystem().Stat(manager_.CataloguePath(), &info).ok()) {
            std::cerr << "showing it read-only as saved " << AgeText(UnixTime() - info.mtime.sec)
                      << " ago\n";
        } else {
            std::cerr << "it has not been saved yet\n";
        }
        return true;
    }

    static std::string AgeText(int64_t seconds) {
        if (seconds < 0) seconds = 0;
        if (seconds < 120) return std::to_string(seconds) + " s";
        if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " min";
        if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
        return std::to_string(seconds / 86400) + " days";
    }

    CJobManager manager_;
    CCliLoop loop_;
    CCliPrompter prompter_;
    std::unique_ptr<CJobScheduler> scheduler_;
    bool terminal_ = false;
    bool failed_ = false;
    bool startNextPending_ = false;
    uint64_t lastDraw_ = 0;
};

// `run` found nothing to do: name the jobs that wait for a start of their own.
void SayHowToResume(const COpenJobList& session) {
    const int paused = session.CountInState(JobState::PAUSED);
    const int failed = session.CountInState(JobState::ERROR);
    if (paused == 0 && failed == 0) return;
    auto count = [](int n, const char* state) {
        return std::to_string(n) + (n == 1 ? " job is " : " jobs are ") + state;
    };
    std::string which;
    if (paused > 0) which = count(paused, "paused");
    if (failed > 0) which += (which.empty() ? "" : " and ") + count(failed, "failed");
    std::cerr << "kestrovane-cli: No job is scheduled; " << which
              << ": `kestrovane-cli start JOB` resumes one\n";
}

// A refused question ends the command with the question's text.
int Refused(COpenJobList& session) {
    std::cerr << "kestrovane-cli: " << session.Prompter().Unanswered()
              << " (answer yes with --yes)\n";
    return kExitFailed;
}

struct AddOptions {
    std::string operation;
    std::vector<std::string> sources;
    std::string target, filter, backup;
    bool noFiles = false, noSubfolders = false, resolveConflicts = false;  // shrink
    bool sync = false, noAbort = false, isNew = false, run = false;
    // rename
    std::optional<std::string> nameTemplate, extTemplate, reference, numbering;
    bool keepName = false, noRenameFiles = false, renameFolders = false,
         renameSourceFolders = false, renameUnmatched = false, noResolveConflicts = false,
         preview = false;
    // compress, decompress
    std::optional<int32_t> level, sizeMB;
    bool noRootFolder = false, encrypt = false, rootFolder = false, withPassword = false;
    PasswordOptions password;  // --password-file
    // encrypt, decrypt, encrypt-name, decrypt-name
    std::optional<std::string> identifier;
    // encrypt-name, decrypt-name (besides --rename-folders,
    // --rename-source-folders and --resolve-conflicts)
    bool noRenameFolders = false;
    bool unverified = false;  // decrypt-name
};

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
        throw UsageError{"--level, --size, --no-root-folder and --encrypt are used only by compress"};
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
                     o.noRenameFiles || o.renameUnmatched || o.noResolveConflicts || o.preview ||
                     ((o.renameFolders || o.renameSourceFolders) && !IsNameJob(job->operation));
    if (job->operation != JobOperation::RENAME) {
        if (any) throw UsageError{"the rename options are used only by rename"};
        return;
    }
    // Combinations under which an option would change nothing.
    if (o.keepName && o.nameTemplate)
        throw UsageError{"--keep-name keeps the old name, so --name-template would not be used: "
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
        if (mode == modes.end())
            throw UsageError{"--numbering takes folders, top or global"};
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
        throw UsageError{"--numbering needs a serial number such as <###> in --name-template or "
                         "--ext-template"};
}

bool UsesPassword(JobOperation operation) {
    return operation == JobOperation::ENCRYPT || operation == JobOperation::DECRYPT || operation == JobOperation::ENCRYPTNAME ||
           operation == JobOperation::DECRYPTNAME;
}

// The identifier of the encrypting jobs; a usage error for the identifier or
// a password file with an operation that takes neither.
void ApplyIdentifier(const AddOptions& o, CJob* job) {
    if (!UsesPassword(job->operation)) {
        if (o.identifier)
            throw UsageError{"--identifier is used only by encrypt, decrypt, encrypt-name and "
                             "decrypt-name"};
        if (!o.password.passwordFile.empty() && job->operation != JobOperation::COMPRESS &&
            job->operation != JobOperation::DECOMPRESS)
            throw UsageError{"--password-file is used only by encrypt, decrypt, encrypt-name, "
                             "decrypt-name, compress and decompress"};
        return;
    }
    if (o.identifier) job->identifier = *o.identifier;
}

// The password of the encrypting jobs. It is asked for last, once everything
// else is known to be right, and twice on a terminal for the encrypting jobs.
void ApplyPasswordOptions(const AddOptions& o, CJob* job) {
    if (!UsesPassword(job->operation)) return;
    PasswordOptions source = o.password;
    if (!source.passwordFile.empty()) source.passwordFile = MakeAbsolute(source.passwordFile);
    const bool confirm = job->operation == JobOperation::ENCRYPT || job->operation == JobOperation::ENCRYPTNAME;
    std::string error;
    if (!ObtainPassword(source, confirm, &job->password, &error)) throw UsageError{error};
}

// The usage error of a job that the option check refuses, worded after the
// options of the command line where they differ from the job's own terms.
UsageError OptionError(const CJobMessage& message, const CJob& job) {
    switch (message.code) {
        case JobMessageCode::kNothingToShrink:
            return {"--no-files and --no-subfolders together leave nothing to shrink: give at "
                    "most one of them"};
        case JobMessageCode::kShrinkConflictsUnused:
            return {"--resolve-conflicts applies to the files that shrink lifts, which "
                    "--no-files turns off: drop one of them"};
        case JobMessageCode::kNoNamePartChanged:
            return {"--keep-name changes nothing without --ext-template: add --ext-template "
                    "TEMPLATE"};
        case JobMessageCode::kNothingToRename:
            return {"--no-rename-files leaves nothing to rename: add --rename-folders"};
        case JobMessageCode::kSourceFoldersNeedFolders:
            if (IsNameJob(job.operation))
                return {"--rename-source-folders renames folders, which --no-rename-folders "
                        "turns off: drop one of them"};
            return {"--rename-source-folders needs --rename-folders"};
        case JobMessageCode::kReferenceUnused:
            return {"--reference with --rename-unmatched changes nothing unless a template uses "
                    "its pieces: add <@1> (or <@2> ...) to --name-template or --ext-template"};
        case JobMessageCode::kIdentifierTooLong:
            return {"the identifier takes at most 15 bytes of UTF-8 (a character outside ASCII "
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

std::unique_ptr<CJob> BuildJob(COpenJobList& session, const AddOptions& o) {
    auto word = OperationWords().find(o.operation);
    if (word == OperationWords().end())
        throw UsageError{"unknown operation \"" + o.operation + "\""};
    auto job = std::make_unique<CJob>();
    job->operation = word->second;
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
        if (o.resolveConflicts && !IsNameJob(job->operation) && job->operation != JobOperation::RENAME)
            throw UsageError{"--resolve-conflicts is used only by shrink, rename, encrypt-name "
                             "and decrypt-name"};
    }
    if (!o.backup.empty()) {
        if (job->operation == JobOperation::COMPRESS || job->operation == JobOperation::DECOMPRESS)
            throw UsageError{"--backup is not used by compress and decompress: archives are not "
                             "repeated on a backup drive"};
        job->backup = MakeAbsolute(o.backup);
        if (!fs.IsDirectory(job->backup))
            throw UsageError{"the backup drive " + job->backup + " is not a folder"};
    }
    if (o.isNew && o.run) throw UsageError{"--new and --run exclude each other"};
    ApplyRenameOptions(o, job.get());
    ApplyArchiveOptions(o, job.get());
    ApplyNameOptions(o, job.get());
    ApplyIdentifier(o, job.get());
    const IVolumeTable& volumes = session.Manager().Volumes();
    CheckOptions(*job, volumes, kAllJobOptions);
    ApplyPasswordOptions(o, job.get());
    CheckOptions(*job, volumes, kJobPasswordOptions);
    job->state = o.isNew ? JobState::NEW : JobState::SCHEDULED;
    job->id = session.Manager().NewJobId();
    ReportDroppedSources(dropped);
    return job;
}

// `ls FOLDER`: the folder's entries in name order, folders with a trailing
// "/"; an encrypted name is followed by a tab and its plain name when a
// password opens it. Passwords are asked for as the folder tree asks: once
// per set of names, again after a wrong one, up to three times.
int ListFolder(const std::string& folder, PasswordOptions password) {
    IFileSystem& fs = IFileSystem::Default();
    std::vector<DirEntry> entries;
    const Status listed = fs.ListDirectory(folder, &entries);
    if (!listed.ok()) {
        std::cerr << "kestrovane-cli: " << ErrorText(listed, folder) << "\n";
        return kExitFailed;
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (!password.passwordFile.empty()) password.passwordFile = MakeAbsolute(password.passwordFile);
    CMemorySettingsStore settings;
    CCliPasswordDialog dialog(password);
    CPasswordHandler passwords(settings, dialog);
    HeaderCache headers;
    for (const DirEntry& entry : entries) {
        const char* slash = entry.type == FileType::kDirectory ? "/" : "";
        std::cout << entry.name << slash;
        if (std::optional<std::string> plain =
                DecryptNameForDisplay(fs, folder, entry.name, passwords, &headers))
            std::cout << "\t" << *plain << slash;
        std::cout << "\n";
    }
    std::cout << std::flush;
    // No password could be had at all: the plain names are missing.
    return passwords.IsCancelled() ? kExitFailed : kExitOk;
}

// `add`: builds the job, adds it and prints its id; with --run runs it, with
// --preview prints what a rename would do instead.
int AddCommand(COpenJobList& session, const AddOptions& add) {
    CJobManager& manager = session.Manager();
    std::unique_ptr<CJob> job = BuildJob(session, add);
    if (add.preview) {
        if (add.run || add.isNew) throw UsageError{"--preview adds no job"};
        std::vector<RenamePreviewEntry> entries;
        const ExecResult code =
            PreviewRename(*job, manager.FileSystem(), manager.Volumes(), &entries);
        for (const RenamePreviewEntry& e : entries) {
            if (e.error.empty())
                std::cout << e.oldPath << " -> " << e.newName << "\n";
            else
                std::cout << e.oldPath << " !! " << e.error << "\n";
        }
        std::cout << std::flush;
        return RunFailed(code) ? kExitFailed : kExitOk;
    }
    const std::string id = job->id;
    manager.Add(std::move(job));
    // Saved before it runs, so that a job killed in its first moments
    // is still in the list to be continued.
    if (!manager.SaveIfChanged()) {
        std::cerr << "kestrovane-cli: the job list could not be saved in "
                  << manager.DataFolder() << "\n";
        return kExitFailed;
    }
    std::cout << id << std::endl;
    if (add.run) {
        CCliLoop::CatchSignals();
        CJobScheduler& scheduler = session.Scheduler();
        scheduler.Open();
        scheduler.Start(manager.Count() - 1);
        return session.RunJobs(false);
    }
    return session.Close() ? kExitOk : kExitFailed;
}

// `list`: the job list as a table or JSON.
int ListCommand(COpenJobList& session, bool json) {
    CJobManager& manager = session.Manager();
    if (json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int i = 0; i < manager.Count(); ++i) rows.push_back(ListRowJson(i + 1, *manager.At(i)));
        std::cout << LosslessJson(rows).dump(2) << std::endl;
    } else {
        std::vector<const CJob*> jobs;
        for (int i = 0; i < manager.Count(); ++i) jobs.push_back(manager.At(i));
        std::cout << ListTable(jobs);
    }
    return session.Close() ? kExitOk : kExitFailed;
}

// `show JOB`: one job with every option and counter, or its failed items.
int ShowCommand(COpenJobList& session, const std::string& jobText, bool json, bool showErrors) {
    CJobManager& manager = session.Manager();
    const int index = session.Resolve(jobText);
    if (showErrors) {
        std::vector<JobErrorEntry> entries;
        const std::string file = manager.ErrorFilePath(*manager.At(index));
        const Status loaded = CJobErrorLog(manager.FileSystem(), file).Load(&entries);
        if (!loaded.ok()) {
            std::cerr << "kestrovane-cli: " << ErrorText(loaded, file) << "\n";
            return kExitFailed;
        }
        if (json)
            std::cout << LosslessJson(ErrorsJson(entries)).dump(2) << std::endl;
        else
            std::cout << ErrorsText(entries) << std::flush;
    } else if (json) {
        std::cout << LosslessJson(ShowJson(*manager.At(index))).dump(2) << std::endl;
    } else {
        std::cout << ShowText(index + 1, *manager.At(index));
    }
    return session.Close() ? kExitOk : kExitFailed;
}

// `run [JOB]`, `start JOB` and `restart JOB`: starts the job if one is
// named, then runs jobs until none waits.
int RunCommand(COpenJobList& session, const std::string& jobText, bool restart) {
    CJobManager& manager = session.Manager();
    CJobScheduler& scheduler = session.Scheduler();
    CCliLoop::CatchSignals();
    scheduler.Open();
    if (!jobText.empty()) {
        const int index = session.Resolve(jobText);
        if (restart && !scheduler.CanRestart(index)) {
            std::cerr << "kestrovane-cli: job " << manager.At(index)->id
                      << " cannot be restarted while it is " << StateText(*manager.At(index))
                      << "\n";
            return kExitFailed;
        }
        const bool done = restart ? scheduler.Restart(index) : scheduler.Start(index);
        if (!done && !session.Prompter().Unanswered().empty()) {
            session.Close();
            return Refused(session);
        }
    } else if (!session.AnyScheduled()) {
        SayHowToResume(session);
    }
    return session.RunJobs();
}

// `pause JOB`.
int PauseCommand(COpenJobList& session, const std::string& jobText) {
    CJobManager& manager = session.Manager();
    const int index = session.Resolve(jobText);
    if (!session.Scheduler().Pause(index)) {
        std::cerr << "kestrovane-cli: job " << manager.At(index)->id << " is "
                  << StateText(*manager.At(index)) << "; only a scheduled job can be paused\n";
        return kExitFailed;
    }
    return session.Close() ? kExitOk : kExitFailed;
}

// `delete JOB`.
int DeleteCommand(COpenJobList& session, const std::string& jobText) {
    const int index = session.Resolve(jobText);
    if (!session.Scheduler().Delete(index)) return Refused(session);
    return session.Close() ? kExitOk : kExitFailed;
}

// `up JOB` and `down JOB`.
int MoveCommand(COpenJobList& session, const std::string& jobText, bool up) {
    CJobManager& manager = session.Manager();
    CJobScheduler& scheduler = session.Scheduler();
    const int index = session.Resolve(jobText);
    const bool moved = up ? scheduler.MoveUp(index) : scheduler.MoveDown(index);
    if (!moved) {
        std::cerr << "kestrovane-cli: job " << manager.At(index)->id << " is already "
                  << (up ? "first" : "last") << "\n";
        return kExitFailed;
    }
    return session.Close() ? kExitOk : kExitFailed;
}

// `drives JOB`: moves the job's paths to other drives.
int DrivesCommand(COpenJobList& session, const std::string& jobText,
                  const std::string& sourceDrive, const std::string& targetDrive,
                  const std::string& backupDrive) {
    const int index = session.Resolve(jobText);
    if (sourceDrive.empty() && targetDrive.empty() && backupDrive.empty())
        throw UsageError{"drives needs --source, --target or --backup"};
    auto drive = [](const std::string& d) { return d.empty() ? d : MakeAbsolute(d); };
    if (!session.Scheduler().ChangeDrives(index, drive(sourceDrive), drive(targetDrive),
                                          drive(backupDrive))) {
        std::cerr << "kestrovane-cli: " << session.Prompter().Message() << "\n";
        return kExitFailed;
    }
    return session.Close() ? kExitOk : kExitFailed;
}

}  // namespace

int RunCli(int argc, char** argv) {
    CLI::App app{"Kestrovane: the job list on the command line.", "kestrovane-cli"};
    app.require_subcommand(1, 1);
    app.fallthrough();
    std::string dataDir;
    bool yes = false;
    app.add_option("--data-dir", dataDir, "Folder of the job list (default: the user's data folder)");
    app.add_flag("--yes,-y", yes, "Answer yes to every confirmation question");

    AddOptions add;
    CLI::App* addCmd = app.add_subcommand("add", "Add a job and print its id");
    addCmd->add_option("operation", add.operation,
                       "copy move delete clean shrink rename encrypt decrypt compress decompress "
                       "encrypt-name decrypt-name")
        ->required();
    addCmd->add_option("sources", add.sources, "Files and folders the job works on")->required();
    addCmd->add_option("--target", add.target, "Target folder (copy, move)");
    addCmd->add_option("--filter", add.filter, "Search filter: ';'-separated wildcard patterns");
    addCmd->add_flag("--sync", add.sync, "Synchronize target with source (copy, move)");
    addCmd->add_flag("--no-files", add.noFiles, "shrink: keep folders whose only entry is a file");
    addCmd->add_flag("--no-subfolders", add.noSubfolders,
                     "shrink: keep folders whose only entry is a sub-folder");
    addCmd->add_flag("--resolve-conflicts", add.resolveConflicts,
                     "shrink: give a lifted file a free name when its own is taken; "
                     "encrypt-name, decrypt-name: give a renamed item a free name when its new "
                     "one is taken");
    addCmd->add_option("--backup", add.backup, "Backup drive (a mount point) that receives the same changes");
    addCmd->add_flag("--no-abort", add.noAbort, "Go on after a failed item");
    addCmd->add_flag("--new", add.isNew, "Add the job as New instead of Scheduled");
    addCmd->add_flag("--run", add.run,
                     "Run the job at once, and only this job (other scheduled jobs wait for "
                     "`run`)");
    addCmd->add_option("--name-template", add.nameTemplate, "rename: template of the new name");
    addCmd->add_option("--ext-template", add.extTemplate,
                       "rename: template of the new extension (changes extensions)");
    addCmd->add_option("--reference", add.reference,
                       "rename: reference template matched against the old name");
    addCmd->add_option("--numbering", add.numbering, "rename: folders, top or global");
    addCmd->add_flag("--keep-name", add.keepName, "rename: keep the old name, change only the extension");
    addCmd->add_flag("--no-rename-files", add.noRenameFiles, "rename: leave file names alone");
    addCmd->add_flag("--rename-folders", add.renameFolders,
                     "rename: rename folders too (encrypt-name, decrypt-name: the default)");
    addCmd->add_flag("--no-rename-folders", add.noRenameFolders,
                     "encrypt-name, decrypt-name: leave folder names alone (no header file)");
    addCmd->add_flag("--unverified", add.unverified,
                     "decrypt-name: also decrypt names that no header file governs, whose "
                     "password cannot be checked (a wrong one renames them to garbage)");
    addCmd->add_flag("--rename-source-folders", add.renameSourceFolders,
                     "rename, encrypt-name, decrypt-name: rename the selected folders themselves too");
    addCmd->add_flag("--rename-unmatched", add.renameUnmatched,
                     "rename: rename names that do not match the reference too");
    addCmd->add_flag("--no-resolve-conflicts", add.noResolveConflicts,
                     "rename: skip a name that is taken instead of numbering it");
    addCmd->add_flag("--preview", add.preview,
                     "rename: print every old path -> new name and change nothing");
    addCmd->add_option("--level", add.level,
                       "compress: folder level from which each folder becomes an archive (default 1)");
    addCmd->add_option("--size", add.sizeMB, "compress: size of each archive part in MB (default 200)");
    addCmd->add_flag("--no-root-folder", add.noRootFolder,
                     "compress: leave the archived folder's own name out of the entry names");
    addCmd->add_flag("--encrypt", add.encrypt,
                     "compress: encrypt the entries with a password (zip traditional encryption)");
    addCmd->add_flag("--root-folder", add.rootFolder,
                     "decompress: extract each archive into a folder named after it");
    addCmd->add_flag("--with-password", add.withPassword,
                     "decompress: a password for encrypted entries");
    addCmd->add_option("--password-file", add.password.passwordFile,
                       "Read the password from the first line of FILE (else KESTROVANE_PASSWORD, "
                       "else the terminal)");
    addCmd->add_option("--identifier", add.identifier,
                       "encrypt, decrypt: identifier of the set of files (at most 15 bytes of UTF-8)");

    // Shown with both --json flags: how bytes that are not UTF-8 appear.
    const char* jsonHelp =
        "JSON output. A text that is not valid UTF-8 (file names are bytes) shows each invalid "
        "byte as U+FFFD and is followed by \"<name>_bytes\": its exact bytes in Base64 (for a "
        "list, the Base64 of every element)";
    bool json = false;
    CLI::App* listCmd = app.add_subcommand(
        "list", "Show the job list (read-only from the last save while another process runs it)");
    listCmd->add_flag("--json", json, jsonHelp);

    std::string jobText;
    bool showErrors = false;
    CLI::App* showCmd = app.add_subcommand(
        "show", "Show one job with every option and counter (read-only while another process "
                "runs the list)");
    showCmd->add_option("job", jobText, "Job id or row number")->required();
    showCmd->add_flag("--json", json, jsonHelp);
    showCmd->add_flag("--errors", showErrors,
                      "The items that failed in the job's latest run (the last 1,000): path, tab, "
                      "message per line, with \\, tab, line feed and carriage return written "
                      "\\\\, \\t, \\n and \\r; with --json an array of {path, message}");

    CLI::App* runCmd = app.add_subcommand("run", "Run scheduled jobs one at a time (Ctrl-C pauses)");
    runCmd->add_option("job", jobText, "Start this job first");

    auto jobCommand = [&](const char* name, const char* help) {
        CLI::App* cmd = app.add_subcommand(name, help);
        cmd->add_option("job", jobText, "Job id or row number")->required();
        return cmd;
    };
    CLI::App* startCmd = jobCommand("start", "Start a job (same as run JOB)");
    CLI::App* pauseCmd = jobCommand("pause", "Pause a scheduled job");
    CLI::App* restartCmd = jobCommand("restart", "Restart a job and run it");
    CLI::App* deleteCmd = jobCommand("delete", "Delete a job");
    CLI::App* upCmd = jobCommand("up", "Move a job one place up");
    CLI::App* downCmd = jobCommand("down", "Move a job one place down");
    CLI::App* drivesCmd = jobCommand("drives", "Move a job's paths to other drives");
    std::string sourceDrive, targetDrive, backupDrive;
    drivesCmd->add_option("--source", sourceDrive, "New drive (mount point) of the sources");
    drivesCmd->add_option("--target", targetDrive, "New drive of the target");
    drivesCmd->add_option("--backup", backupDrive, "New backup drive");

    std::string lsFolder;
    PasswordOptions lsPassword;
    CLI::App* lsCmd =
        app.add_subcommand("ls", "List a folder, with the plain names of encrypted entries");
    lsCmd->add_option("folder", lsFolder, "The folder")->required();
    lsCmd->add_option("--password-file", lsPassword.passwordFile,
                      "File whose first line is the password (else KESTROVANE_PASSWORD, else "
                      "the terminal)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    // Listing a folder does not touch the job list.
    if (*lsCmd) return ListFolder(MakeAbsolute(lsFolder), lsPassword);

    COpenJobList session(yes);
    try {
        // Commands that only show the list work beside a process that runs it.
        const bool showsOnly = *listCmd || *showCmd;
        if (!session.Open(dataDir, showsOnly)) return kExitFailed;
        if (*addCmd) return AddCommand(session, add);
        if (*listCmd) return ListCommand(session, json);
        if (*showCmd) return ShowCommand(session, jobText, json, showErrors);
        if (*runCmd || *startCmd || *restartCmd)
            return RunCommand(session, jobText, restartCmd->parsed());
        if (*pauseCmd) return PauseCommand(session, jobText);
        if (*deleteCmd) return DeleteCommand(session, jobText);
        if (*upCmd || *downCmd) return MoveCommand(session, jobText, upCmd->parsed());
        if (*drivesCmd)
            return DrivesCommand(session, jobText, sourceDrive, targetDrive, backupDrive);
    } catch (const UsageError& e) {
        std::cerr << "kestrovane-cli: " << e.message << "\n";
        return kExitUsage;
    }
    return kExitUsage;
}

}  // namespace kv::cli
