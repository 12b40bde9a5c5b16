#include "cli/CliApp.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "cli/AddOptions.h"
#include "cli/CliLoop.h"
#include "cli/CliOutput.h"
#include "cli/CliPasswordDialog.h"
#include "cli/CliPrompter.h"
#include "cli/CommandLinePath.h"
#include "cli/OpenJobList.h"
#include "cli/PasswordSource.h"
#include "cli/UsageError.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordHandler.h"
#include "exec/JobPlan.h"
#include "exec/RenamePreview.h"
#include "joblist/JobManager.h"
#include "joblist/JobRequestClient.h"
#include "joblist/JobRequestServer.h"
#include "joblist/JobScheduler.h"
#include "jobs/ConflictDecisions.h"
#include "jobs/JobErrorLog.h"
#include "jobs/JobFile.h"
#include "jobs/JobOptionCheck.h"
#include "jobs/JobText.h"
#include "jobs/SourceList.h"
#include "jobs/UndoRecord.h"
#include "platform/Clock.h"
#include "platform/MemorySettingsStore.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "rename/RenamingTemplate.h"

namespace kv::cli {

namespace {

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

// `add --preview` of a COPY, MOVE or DELETE: one line per planned change,
// then the totals; a shortage of space is told on stderr.
int PreviewPlan(CJobManager& manager, const CJob& job) {
    JobPlan plan;
    const ExecResult code = PlanJob(job, manager.FileSystem(), manager.Volumes(), &plan);
    for (const PlanEntry& entry : plan.entries) std::cout << PlanEntryLine(entry) << "\n";
    std::cout << PlanTotalsLine(plan.totals) << std::endl;
    for (const SpaceShortage& shortage : CheckSpace(job, plan.totals, manager.Volumes()))
        std::cerr << "kestrovane-cli: not enough free space: " << ShortageText(shortage) << "\n";
    return RunFailed(code) ? kExitFailed : kExitOk;
}

// Free space: false, with both figures told, when the job's writes do not
// fit on its target or backup drive. A job that runs at once (runsNow) gets
// the count made here for its run.
bool SpaceFits(CJobManager& manager, const CJob& job, bool runsNow) {
    // The cheap bound first, as a run checks it: every byte its queue will
    // hold. When that fits, the plan's figures do too, and the dry run over
    // the whole tree is saved; the run then takes the count instead of
    // walking the sources again.
    QueueTotals counted;
    CJobExecutor counter(manager.ExecutorEnvironment(), &job, nullptr);
    if (counter.CountSources(&counted) == 0) {
        PlanTotals bound;
        bound.spaceNeeded = counted.bytes;
        bound.backupSpaceNeeded = counted.bytes;
        if (CheckSpace(job, bound, manager.Volumes()).empty()) {
            if (runsNow) manager.OfferCountedTotals(job.id, counted);
            return true;
        }
    }
    JobPlan plan;
    PlanOptions options;
    options.maxEntries = 1;  // only the totals are needed
    PlanJob(job, manager.FileSystem(), manager.Volumes(), &plan, options);
    const std::vector<SpaceShortage> shortages = CheckSpace(job, plan.totals, manager.Volumes());
    for (const SpaceShortage& shortage : shortages)
        std::cerr << "kestrovane-cli: not enough free space: " << ShortageText(shortage) << "\n";
    if (shortages.empty()) return true;
    std::cerr << "kestrovane-cli: the job was not added (--no-space-check adds it anyway)\n";
    return false;
}

// `add`: builds the job, adds it and prints its id; with --run runs it, with
// --preview prints what a rename would do instead.
// What `add` does before the job joins a list: a preview ends the command
// (its status in *status), so does a job that does not fit on its drives.
// True when the job is to be added.
bool CheckAdd(COpenJobList& session, const CJob& built, const AddOptions& add, int* status) {
    CJobManager& manager = session.Manager();
    const CJob* job = &built;
    if (add.preview && job->operation != JobOperation::RENAME) {
        if (add.run || add.isNew) throw UsageError{"--preview adds no job"};
        *status = PreviewPlan(manager, *job);
        return false;
    }
    if (!add.noSpaceCheck && CanPlan(*job) && job->operation != JobOperation::DELETE) {
        if (!SpaceFits(manager, *job, add.run)) {
            *status = kExitFailed;
            return false;
        }
    }
    if (add.preview) {
        if (add.run || add.isNew) throw UsageError{"--preview adds no job"};
        std::vector<RenamePreviewEntry> entries;
        const ExecResult code =
            PreviewRename(*job, manager.FileSystem(), manager.Volumes(), &entries);
        for (const RenamePreviewEntry& e : entries) {
            if (e.error.empty())
                std::cout << e.oldPath << " -> " << e.newName;
            else
                std::cout << e.oldPath << " !! " << e.error;
            // A date taken that the photo lacks: its modification time stood in.
            if (e.noDateTaken) std::cout << "\t(no date taken: modification time used)";
            std::cout << "\n";
        }
        std::cout << std::flush;
        *status = RunFailed(code) ? kExitFailed : kExitOk;
        return false;
    }
    return true;
}

// `add` once the job is built and checked: adds it to the list this process
// opened and prints its id; with --run runs it.
int AddBuiltJob(COpenJobList& session, std::unique_ptr<CJob> job, const AddOptions& add) {
    CJobManager& manager = session.Manager();
    // Handed to an owner that added it and went before it answered: it is here.
    if (manager.Find(*job) >= 0) {
        std::cout << job->id << std::endl;
        return session.Close() ? kExitOk : kExitFailed;
    }
    // Free space: the runs of this command do not measure it either.
    if (add.noSpaceCheck) manager.SetSpaceCheck(false);
    const std::string id = job->id;
    manager.Add(std::move(job));
    // Saved before it runs, so that a job killed in its first moments
    // is still in the list to be continued. A job that runs at once is
    // saved again, flushed to the device, when its run ends or pauses, so
    // this save need only outlive a killed process: no flush, which would
    // cost a short job (a folder into the trash) more than its own work.
    if (!manager.SaveIfChanged(!add.run)) {
        std::cerr << "kestrovane-cli: the job list could not be saved in " << manager.DataFolder()
                  << "\n";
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

int AddCommand(COpenJobList& session, const AddOptions& add) {
    std::unique_ptr<CJob> job = BuildJob(session, add);
    int status = kExitOk;
    if (!CheckAdd(session, *job, add, &status)) return status;
    return AddBuiltJob(session, std::move(job), add);
}

// `list`: the job list as a table or JSON.
int ListCommand(COpenJobList& session, bool json) {
    CJobManager& manager = session.Manager();
    if (json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int i = 0; i < manager.Count(); ++i)
            rows.push_back(ListRowJson(i + 1, *manager.At(i)));
        std::cout << LosslessJson(rows).dump(2) << std::endl;
    } else {
        std::vector<const CJob*> jobs;
        for (int i = 0; i < manager.Count(); ++i) jobs.push_back(manager.At(i));
        std::cout << ListTable(jobs);
    }
    return session.Close() ? kExitOk : kExitFailed;
}

// `show JOB --conflicts`: the conflicts set aside for a decision, one per
// line: answer (or "waiting"), target, source (an archive with ":" and the
// entry), the source's size and time, the target's size and time (a folder
// in the way shows as "folder"), separated by tabs.
int ShowConflicts(CJobManager& manager, const CJob& job, bool json) {
    CConflictDecisions decisions(manager.FileSystem(),
                                 CConflictDecisions::PathFor(manager.DataFolder(), job.id));
    if (const Status loaded = decisions.Load(); !loaded.ok()) {
        std::cerr << "kestrovane-cli: " << ErrorText(loaded, decisions.FilePath()) << "\n";
        return kExitFailed;
    }
    auto answer = [](const ConflictEntry& e) {
        return e.Waiting() ? std::string("waiting") : std::string(ConflictPolicyName(e.answer));
    };
    if (json) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const ConflictEntry& e : decisions.Entries()) {
            nlohmann::ordered_json row;
            row["answer"] = answer(e);
            row["target"] = e.target;
            row["source"] = e.source;
            if (!e.entry.empty()) row["entry"] = e.entry;
            row["source_size"] = e.source_size;
            row["source_time"] = e.source_time.sec;
            row["target_size"] = e.target_size;
            row["target_time"] = e.target_time.sec;
            row["folder"] = e.folder;
            rows.push_back(std::move(row));
        }
        std::cout << LosslessJson(rows).dump(2) << std::endl;
        return kExitOk;
    }
    for (const ConflictEntry& e : decisions.Entries()) {
        std::cout << answer(e) << "\t" << e.target << "\t" << e.source
                  << (e.entry.empty() ? "" : ":" + e.entry) << "\t" << e.source_size << " "
                  << e.source_time.sec << "\t"
                  << (e.folder
                          ? std::string("folder")
                          : std::to_string(e.target_size) + " " + std::to_string(e.target_time.sec))
                  << "\n";
    }
    std::cout << std::flush;
    return kExitOk;
}

// `show JOB`: one job with every option and counter, or its failed items.
int ShowCommand(COpenJobList& session, const std::string& jobText, bool json, bool showErrors,
                bool showConflicts) {
    CJobManager& manager = session.Manager();
    const int index = session.Resolve(jobText);
    if (showConflicts) {
        const int code = ShowConflicts(manager, *manager.At(index), json);
        return session.Close() ? code : kExitFailed;
    }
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

// `resolve JOB --all ANSWER` or `resolve JOB PATH ANSWER...`: answers the
// conflicts the job set aside, and schedules it so that `run` applies them.
// Nothing is stored unless every answer given fits.
int ResolveCommand(COpenJobList& session, const std::string& jobText, const std::string& all,
                   const std::vector<std::string>& pairs) {
    CJobManager& manager = session.Manager();
    const int index = session.Resolve(jobText);
    CJob& job = *manager.At(index);
    auto parseAnswer = [](const std::string& word) {
        const std::optional<ConflictPolicy> answer = ParseConflictPolicy(word);
        if (!answer || !CConflictDecisions::IsAnswer(*answer))
            throw UsageError{
                "an answer is one of overwrite-changed, overwrite, skip, newer, "
                "keep-both, rename-old, not \"" +
                word + "\""};
        return *answer;
    };
    if (all.empty() == pairs.empty())
        throw UsageError{"resolve takes either --all ANSWER or PATH ANSWER pairs"};
    if (pairs.size() % 2 != 0)
        throw UsageError{"resolve takes PATH ANSWER pairs: one is cut short"};
    // Every answer is checked before anything is looked at or stored.
    const std::optional<ConflictPolicy> allAnswer =
        all.empty() ? std::nullopt : std::optional<ConflictPolicy>(parseAnswer(all));
    std::vector<std::pair<std::string, ConflictPolicy>> answers;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        answers.emplace_back(MakeAbsolute(pairs[i]), parseAnswer(pairs[i + 1]));
    if (manager.IsRunning(job)) {
        std::cerr << "kestrovane-cli: job " << job.id << " is running; pause it first\n";
        return kExitFailed;
    }
    CConflictDecisions decisions(manager.FileSystem(),
                                 CConflictDecisions::PathFor(manager.DataFolder(), job.id));
    if (const Status loaded = decisions.Load(); !loaded.ok()) {
        std::cerr << "kestrovane-cli: " << ErrorText(loaded, decisions.FilePath()) << "\n";
        return kExitFailed;
    }
    if (decisions.WaitingCount() == 0) {
        std::cerr << "kestrovane-cli: job " << job.id << " has no decisions waiting\n";
        return kExitFailed;
    }
    if (allAnswer) {
        decisions.AnswerAll(*allAnswer);
    } else {
        for (const auto& [p, answer] : answers) {
            if (!decisions.Answer(p, answer)) {
                std::cerr << "kestrovane-cli: " << p << " is not a conflict waiting in job "
                          << job.id << " (see `kestrovane-cli show " << job.id
                          << " --conflicts`)\n";
                return kExitFailed;
            }
        }
    }
    if (const Status saved = decisions.Save(); !saved.ok()) {
        std::cerr << "kestrovane-cli: " << ErrorText(saved, decisions.FilePath()) << "\n";
        return kExitFailed;
    }
    CJobStatus status = job.status;
    status.decisions_waiting = decisions.WaitingCount();
    manager.UpdateStatus(job, status);
    manager.Schedule(job);
    std::cout << "Job " << job.id << ": " << status.decisions_waiting
              << " decisions still waiting; `kestrovane-cli run` applies the answers\n";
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

// `undo JOB [--run]`: adds the job that puts back the job's changes.
int UndoCommand(COpenJobList& session, const std::string& jobText, bool run) {
    CJobManager& manager = session.Manager();
    const int index = session.Resolve(jobText);
    const std::string id = manager.At(index)->id;
    CJob* undo = nullptr;
    Status recordError;
    const CJobManager::UndoRefusal refusal = manager.AddUndoJob(index, &undo, &recordError);
    if (refusal != CJobManager::UndoRefusal::kNone) {
        std::cerr << "kestrovane-cli: job " << id
                  << CJobManager::UndoRefusalText(refusal, recordError,
                                                  CUndoRecord::PathFor(manager.DataFolder(), id));
        std::cerr << "\n";
        return kExitFailed;
    }
    const std::string undoId = undo->id;
    // Like a job `add` makes: `run` takes it in its turn.
    manager.Schedule(*undo);
    if (!manager.SaveIfChanged()) {
        std::cerr << "kestrovane-cli: the job list could not be saved in " << manager.DataFolder()
                  << "\n";
        return kExitFailed;
    }
    std::cout << undoId << std::endl;
    if (run) {
        CCliLoop::CatchSignals();
        CJobScheduler& scheduler = session.Scheduler();
        scheduler.Open();
        scheduler.Start(manager.Count() - 1);
        return session.RunJobs(false);
    }
    return session.Close() ? kExitOk : kExitFailed;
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
int DrivesCommand(COpenJobList& session, const std::string& jobText, const std::string& sourceDrive,
                  const std::string& targetDrive, const std::string& backupDrive) {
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

// How long a command waits for the owner's answer once it handed its
// request over (a question may be waiting in the owner's window), and how
// long it keeps trying to reach an owner or take the list itself.
constexpr int kAnswerTimeoutMs = 120000;
constexpr int kHandOverTimeoutMs = 10000;
// An owner without a socket takes no requests (a command of its own that
// holds the list for a moment, or an older build): a shorter wait for it.
constexpr int kNoSocketTimeoutMs = 2000;

// Another process owns the job list: the request goes to it, and its answer
// is printed as this command would print its own result. When the owner
// goes away unanswered (nothing was done) the list is taken here and
// carried out by local(); an owner that takes no requests refuses as
// before, once the hand-over time is up.
int HandToOwner(COpenJobList& session, const std::string& dataDir, const JobRequest& request,
                int64_t owner, const std::function<int()>& local) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const std::string folder = session.Manager().DataFolder();
        JobAnswer answer;
        switch (CJobRequestClient::Send(folder, request, &answer, kAnswerTimeoutMs)) {
            case CJobRequestClient::Delivery::kAnswered:
                std::cout << answer.out << std::flush;
                if (!answer.err.empty()) std::cerr << "kestrovane-cli: " << answer.err << "\n";
                return answer.status;
            case CJobRequestClient::Delivery::kTimedOut:
                std::cerr << "kestrovane-cli: the process that owns the job list (process id "
                          << owner << ") did not answer within " << kAnswerTimeoutMs / 1000
                          << " s; it may still carry the request out (see `kestrovane-cli "
                             "list`)\n";
                return kExitFailed;
            case CJobRequestClient::Delivery::kNoOwner:
            case CJobRequestClient::Delivery::kDropped:
                break;
        }
        if (session.OpenOrFindOwner(dataDir)) return local();
        // Open said why.
        if (!session.Manager().IsLockedByOther()) return kExitFailed;
        const bool listens =
            session.Manager().FileSystem().Exists(CJobRequestServer::SocketPath(folder));
        const auto waited = std::chrono::steady_clock::now() - started;
        if (waited >=
            std::chrono::milliseconds(listens ? kHandOverTimeoutMs : kNoSocketTimeoutMs)) {
            std::cerr << "kestrovane-cli: " << session.Manager().Error()
                      << " It takes no requests; nothing was changed.\n";
            return kExitFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// `add` while another process owns the list: the job is built and checked
// here (paths, passwords and previews are this command's), then handed over.
int HandAddToOwner(COpenJobList& session, const std::string& dataDir, const AddOptions& add,
                   bool yes) {
    const int64_t owner = session.Manager().LockOwner();
    if (!session.OpenQuietlyReadOnly()) {
        std::cerr << "kestrovane-cli: " << session.Manager().Error() << "\n";
        return kExitFailed;
    }
    std::unique_ptr<CJob> job = BuildJob(session, add);
    int status = kExitOk;
    if (!CheckAdd(session, *job, add, &status)) return status;
    std::vector<std::unique_ptr<CJob>> one;
    one.push_back(std::move(job));
    JobRequest request;
    request.command = "add";
    request.run = add.run;
    request.yes = yes;
    if (!CJobFile::Serialize(one, &request.jobXml)) {
        std::cerr << "kestrovane-cli: the job could not be written for the owner of the job "
                     "list\n";
        return kExitFailed;
    }
    return HandToOwner(session, dataDir, request, owner,
                       [&] { return AddBuiltJob(session, std::move(one.front()), add); });
}

}  // namespace

int RunCli(int argc, char** argv) {
    CLI::App app{"Kestrovane: the job list on the command line.", "kestrovane-cli"};
    app.require_subcommand(1, 1);
    app.fallthrough();
    std::string dataDir;
    bool yes = false;
    app.add_option("--data-dir", dataDir,
                   "Folder of the job list (default: the user's data folder)");
    app.add_flag("--yes,-y", yes, "Answer yes to every confirmation question");

    AddOptions add;
    CLI::App* addCmd = app.add_subcommand("add", "Add a job and print its id");
    addCmd
        ->add_option("operation", add.operation,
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
    addCmd->add_option("--backup", add.backup,
                       "Backup drive (a mount point) that receives the same changes");
    addCmd->add_flag("--no-abort", add.noAbort, "Go on after a failed item");
    // The Trash for what the job deletes or replaces.
    addCmd->add_flag("--trash", add.trash,
                     "delete, copy, move: move deleted and replaced files into the Trash of "
                     "their own drive instead of destroying them");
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
    // The order of numbering of a rename.
    addCmd->add_option("--order", add.order,
                       "rename: number each folder's files by name (the default), modified, "
                       "size or taken (the date a photo was taken, else its modification time)");
    addCmd->add_flag("--descending", add.descending,
                     "rename: number in descending order (equal keys stay in name order)");
    addCmd->add_flag("--keep-name", add.keepName,
                     "rename: keep the old name, change only the extension");
    addCmd->add_flag("--no-rename-files", add.noRenameFiles, "rename: leave file names alone");
    addCmd->add_flag("--rename-folders", add.renameFolders,
                     "rename: rename folders too (encrypt-name, decrypt-name: the default)");
    addCmd->add_flag("--no-rename-folders", add.noRenameFolders,
                     "encrypt-name, decrypt-name: leave folder names alone (no header file)");
    addCmd->add_flag("--unverified", add.unverified,
                     "decrypt-name: also decrypt names that no header file governs, whose "
                     "password cannot be checked (a wrong one renames them to garbage)");
    addCmd->add_flag(
        "--rename-source-folders", add.renameSourceFolders,
        "rename, encrypt-name, decrypt-name: rename the selected folders themselves too");
    addCmd->add_flag("--rename-unmatched", add.renameUnmatched,
                     "rename: rename names that do not match the reference too");
    addCmd->add_flag("--no-resolve-conflicts", add.noResolveConflicts,
                     "rename: skip a name that is taken instead of numbering it");
    addCmd->add_flag("--preview", add.preview,
                     "rename: print every old path -> new name; copy, move, delete: print every "
                     "planned change (+ new, ~ replaced, = kept, - deleted, > moved, ? conflict, "
                     "! fails) and the totals; adds no job");
    addCmd->add_flag("--no-space-check", add.noSpaceCheck,
                     "copy, move: add and run the job even when its writes do not fit in the "
                     "free space of the target or backup drive");
    addCmd->add_option(
        "--level", add.level,
        "compress: folder level from which each folder becomes an archive (default 1)");
    addCmd->add_option("--size", add.sizeMB,
                       "compress: size of each archive part in MB (default 200)");
    addCmd->add_flag("--no-root-folder", add.noRootFolder,
                     "compress: leave the archived folder's own name out of the entry names");
    addCmd->add_flag("--encrypt", add.encrypt,
                     "compress: encrypt the entries with a password (AES-256 by default, see "
                     "--zip-encryption)");
    addCmd->add_flag("--root-folder", add.rootFolder,
                     "decompress: extract each archive into a folder named after it");
    addCmd->add_flag("--with-password", add.withPassword,
                     "decompress: a password for encrypted entries");
    addCmd->add_option("--password-file", add.password.passwordFile,
                       "Read the password from the first line of FILE (else KESTROVANE_PASSWORD, "
                       "else the terminal)");
    addCmd->add_option("--on-conflict", add.onConflict,
                       "copy, move, decompress: what to do with an output that exists: "
                       "overwrite-changed (copy and move: replace unless size and time are "
                       "equal), overwrite, skip (decompress), newer, keep-both, rename-old or ask "
                       "(set it aside and stop paused with the decisions waiting)");
    addCmd->add_option(
        "--identifier", add.identifier,
        "encrypt, decrypt: identifier of the set of files (at most 15 bytes of UTF-8)");
    // Verification after copy.
    addCmd->add_flag("--verify", add.verify,
                     "copy, move, compress, decompress: read every written file back from the "
                     "device and compare it with its source; a copy that differs is made once "
                     "more");
    // The encryption formats and check-only decryption.
    addCmd
        ->add_option("--format", add.format,
                     "encrypt, encrypt-name: 2 (the default) writes the authenticated format; "
                     "1 the older one that older versions read (no tamper detection, a weak "
                     "key, names that show their common beginnings)")
        ->type_name("1|2");
    addCmd->add_flag("--check", add.check,
                     "decrypt, decrypt-name: read and authenticate every file and name and change "
                     "nothing; what is damaged or altered is listed as the job's errors");
    addCmd
        ->add_option("--zip-encryption", add.zipEncryption,
                     "compress with --encrypt: aes (WinZip AES-256, the default) or zipcrypto "
                     "(the traditional zip cipher, weak; only for very old extractors)")
        ->type_name("aes|zipcrypto");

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
        "show",
        "Show one job with every option and counter (read-only while another process "
        "runs the list)");
    showCmd->add_option("job", jobText, "Job id or row number")->required();
    showCmd->add_flag("--json", json, jsonHelp);
    showCmd->add_flag("--errors", showErrors,
                      "The items that failed in the job's latest run (the last 1,000): path, tab, "
                      "message per line, with \\, tab, line feed and carriage return written "
                      "\\\\, \\t, \\n and \\r; with --json an array of {path, message}");

    bool showConflicts = false;
    showCmd->add_flag("--conflicts", showConflicts,
                      "The conflicts set aside for a decision: answer or \"waiting\", target, "
                      "source, source size and time, target size and time, tab-separated");

    std::string resolveAll;
    std::vector<std::string> resolvePairs;
    CLI::App* resolveCmd = app.add_subcommand(
        "resolve", "Answer the conflicts a job set aside and schedule it to apply them");
    resolveCmd->add_option("job", jobText, "Job id or row number")->required();
    resolveCmd->add_option("--all", resolveAll,
                           "The answer for every waiting conflict: overwrite-changed, overwrite, "
                           "skip, newer, keep-both or rename-old");
    resolveCmd->add_option("pairs", resolvePairs,
                           "PATH ANSWER pairs: a waiting conflict's target or source path and "
                           "its answer");

    CLI::App* runCmd =
        app.add_subcommand("run", "Run scheduled jobs one at a time (Ctrl-C pauses)");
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
    bool undoRun = false;
    CLI::App* undoCmd = jobCommand(
        "undo",
        "Add a job that puts back what a finished, paused or failed rename, name encryption "
        "or decryption, shrink or move job changed, and print its id; an entry changed since "
        "is left as it is and listed");
    undoCmd->add_flag("--run", undoRun, "Run the undo job at once");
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
        if (showsOnly) {
            if (!session.Open(dataDir, true)) return kExitFailed;
        } else if (!session.OpenOrFindOwner(dataDir)) {
            // Open said why.
            if (!session.Manager().IsLockedByOther()) return kExitFailed;
            // Another process owns the list: it carries the request out.
            if (*addCmd) return HandAddToOwner(session, dataDir, add, yes);
            JobRequest request;
            request.job = jobText;
            request.yes = yes;
            request.sourceDrive = sourceDrive.empty() ? "" : MakeAbsolute(sourceDrive);
            request.targetDrive = targetDrive.empty() ? "" : MakeAbsolute(targetDrive);
            request.backupDrive = backupDrive.empty() ? "" : MakeAbsolute(backupDrive);
            std::function<int()> local;
            if (*runCmd || *startCmd || *restartCmd) {
                request.command = restartCmd->parsed() ? "restart" : *runCmd ? "run" : "start";
                local = [&] { return RunCommand(session, jobText, restartCmd->parsed()); };
            } else if (*pauseCmd) {
                request.command = "pause";
                local = [&] { return PauseCommand(session, jobText); };
            } else if (*deleteCmd) {
                request.command = "delete";
                local = [&] { return DeleteCommand(session, jobText); };
            } else if (*upCmd || *downCmd) {
                request.command = upCmd->parsed() ? "up" : "down";
                local = [&] { return MoveCommand(session, jobText, upCmd->parsed()); };
            } else if (*undoCmd) {
                request.command = "undo";
                request.run = undoRun;
                local = [&] { return UndoCommand(session, jobText, undoRun); };
            } else if (*drivesCmd) {
                request.command = "drives";
                local = [&] {
                    return DrivesCommand(session, jobText, sourceDrive, targetDrive, backupDrive);
                };
            }
            if (!local) {
                // resolve reads and writes the job's files beside the list:
                // it waits for the owner to let go of it.
                std::cerr << "kestrovane-cli: " << session.Manager().Error() << "\n";
                return kExitFailed;
            }
            return HandToOwner(session, dataDir, request, session.Manager().LockOwner(), local);
        }
        if (*addCmd) return AddCommand(session, add);
        if (*listCmd) return ListCommand(session, json);
        if (*showCmd) return ShowCommand(session, jobText, json, showErrors, showConflicts);
        if (*resolveCmd) return ResolveCommand(session, jobText, resolveAll, resolvePairs);
        if (*runCmd || *startCmd || *restartCmd)
            return RunCommand(session, jobText, restartCmd->parsed());
        if (*pauseCmd) return PauseCommand(session, jobText);
        if (*undoCmd) return UndoCommand(session, jobText, undoRun);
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
