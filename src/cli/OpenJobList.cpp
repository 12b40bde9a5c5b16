/*
 * Holds an opened job list for one command. Open initializes the manager on the data folder and
 * wires a scheduler to the loop, the prompter and the loop's queue; Close saves. RunJobs runs the
 * loop until no job runs and no next job is due, while TakeRequests serves other processes'
 * requests through the same queue. The scheduler's OnProgress and OnJobEnded callbacks draw the
 * terminal line and set failed_ and startNextPending_, which RunJobs reads.
 */
#include "cli/OpenJobList.h"

#include <iostream>

#include "cli/CliApp.h"
#include "cli/CliOutput.h"
#include "cli/CommandLinePath.h"
#include "cli/UsageError.h"
#include "platform/Clock.h"
#include "platform/System.h"

namespace kv::cli {

bool COpenJobList::Open(const std::string& dataDir, bool readOnlyFallback) {
    // An empty data folder is passed on empty, not made absolute, leaving the choice of folder to
    // the manager.
    if (!manager_.Initialize(dataDir.empty() ? std::string() : MakeAbsolute(dataDir))) {
        // When another process holds the lock, a read-only view is tried if allowed; under
        // OpenOrFindOwner the call instead fails without printing anything.
        if (readOnlyFallback && manager_.IsLockedByOther()) return OpenReadOnly();
        if (quietWhenOwned_ && manager_.IsLockedByOther()) return false;
        std::cerr << "kestrovane-cli: " << manager_.Error() << "\n";
        return false;
    }
    // A notice from Initialize ends the command after it is printed, even though the list opened.
    if (!manager_.Notice().empty()) {
        std::cerr << "kestrovane-cli: " << manager_.Notice() << "\n"
                  << "kestrovane-cli: nothing else was done; run the command again to work "
                     "on the empty job list\n";
        return false;
    }
    // The scheduler exists only after a successful, writable open; TakeRequests and RunJobs
    // dereference it.
    scheduler_ = std::make_unique<CJobScheduler>(manager_, loop_, prompter_, loop_.Queue());
    scheduler_->SetListener(this);
    loop_.SetTimerHandler([this](int id) {
        scheduler_->OnTimer(id);
        // Once the start-next timer has fired, a job either runs or none waits.
        if (id == CJobScheduler::kStartNextTimer) startNextPending_ = false;
    });
    return true;
}

bool COpenJobList::OpenOrFindOwner(const std::string& dataDir) {
    // The flag lasts only for this call, so later Open calls report another process's lock again.
    quietWhenOwned_ = true;
    const bool opened = Open(dataDir, false);
    quietWhenOwned_ = false;
    return opened;
}

bool COpenJobList::Close() {
    // Requests not carried out yet are dropped unanswered before the lock
    // goes: their senders then take the list themselves.
    if (requestServer_) requestServer_->Close();
    // A read-only list has no scheduler and is never saved; Close still reports success.
    if (manager_.IsReadOnly()) return true;
    if (scheduler_) scheduler_->Close();
    return manager_.SaveIfChanged();
}

int COpenJobList::Resolve(const std::string& text) {
    // Any negative index counts as not found and raises a UsageError.
    const int index = manager_.IndexOfNamed(text);
    if (index >= 0) return index;
    throw UsageError{"no job \"" + text + "\" (give a job id or a row number; see `list`)"};
}

void COpenJobList::TakeRequests() {
    // Only the first call creates the handler and the server; later calls return at once.
    if (requestServer_) return;
    requestHandler_ = std::make_unique<CJobRequestHandler>(manager_, *scheduler_);
    requestServer_ = std::make_unique<CJobRequestServer>(
        loop_.Queue(), [this](const JobRequest& request) { return HandleRequest(request); });
    // Without the socket the list still runs; others are refused as before.
    if (const Status s = requestServer_->Open(manager_.DataFolder()); !s.ok()) {
        std::cerr << "kestrovane-cli: other processes cannot hand requests to this one: "
                  << s.Message() << "\n";
    }
}

JobAnswer COpenJobList::HandleRequest(const JobRequest& request) {
    if (request.command == "open") {
        JobAnswer answer;
        answer.status = kExitFailed;
        answer.err = "the job list is run by kestrovane-cli (process id " +
                     std::to_string(ProcessId()) + "), which has no window";
        return answer;
    }
    // The sender's --yes answers the questions its request raises.
    CCliPrompter asked(request.yes);
    CCliPrompter& own = prompter_;
    // Swapping contents puts the request's --yes answers into prompter_ without replacing the
    // object the scheduler was given. The second swap restores the list's own prompter and leaves
    // the request's recorded question and message in asked.
    std::swap(own, asked);
    JobAnswer answer = requestHandler_->Handle(request);
    std::swap(own, asked);
    // `run` runs what is scheduled, also what a request scheduled after
    // the last job ended.
    if (runStartsNext_ && !scheduler_->IsJobRunning() && AnyScheduled())
        scheduler_->OnTimer(CJobScheduler::kStartNextTimer);
    // An unanswered question takes precedence over a message as the error text, and a successful
    // answer keeps its own text.
    if (answer.status != kExitOk && !asked.Unanswered().empty())
        answer.err = asked.Unanswered() + " (answer yes with --yes)";
    else if (answer.status != kExitOk && !asked.Message().empty())
        answer.err = asked.Message();
    return answer;
}

int COpenJobList::RunJobs(bool startNext) {
    // Signals are caught before the loop starts, so Ctrl-C during the run ends RunUntil instead of
    // the process.
    CCliLoop::CatchSignals();
    scheduler_->Open();
    runStartsNext_ = startNext;
    TakeRequests();
    // Calling the timer's handler directly starts the next job at once, without waiting for the
    // timer.
    if (startNext && !scheduler_->IsJobRunning())
        scheduler_->OnTimer(CJobScheduler::kStartNextTimer);
    terminal_ = IsTerminal(1);
    // The next job starts 100 ms after a run ends; with none waiting the
    // loop ends at once instead of sitting out that delay.
    int signal = loop_.RunUntil([&] {
        if (scheduler_->IsJobRunning()) return false;
        // Without startNext the loop ends as soon as no job runs. With it, the loop ends when the
        // last run was stopped, when the start-next timer has already fired, or when nothing is
        // scheduled.
        return !startNext || !startNextPending_ || !AnyScheduled();
    });
    startNextPending_ = false;
    if (signal != 0) {
        const int running = scheduler_->RunningIndex();
        // Ctrl-C pauses the running job. SIGTERM and SIGHUP leave it scheduled and only clear the
        // progress line before the message. Either way the list is saved and 130 is returned.
        if (running >= 0 && CCliLoop::IsInterrupt(signal)) {
            scheduler_->Pause(running, false);
        } else if (running >= 0) {
            if (terminal_) std::cout << "\r\x1b[K" << std::flush;
            std::cerr << "kestrovane-cli: stopped by " << CCliLoop::SignalName(signal) << "; job "
                      << manager_.At(running)->id
                      << " stays scheduled and continues with the next `run`\n";
        }
        if (!Close()) {
            std::cerr << "kestrovane-cli: the job list could not be saved in "
                      << manager_.DataFolder() << "\n";
        }
        return kExitInterrupted;
    }
    if (!Close()) {
        std::cerr << "kestrovane-cli: the job list could not be saved in " << manager_.DataFolder()
                  << "\n";
        return kExitFailed;
    }
    // A save failure is reported first; otherwise failed_, which OnJobEnded sets for a failed run
    // or any error file, decides the status.
    return failed_ ? kExitFailed : kExitOk;
}

int COpenJobList::CountInState(JobState state) const {
    int count = 0;
    for (int i = 0; i < manager_.Count(); ++i) {
        if (manager_.At(i)->state == state) ++count;
    }
    return count;
}

void COpenJobList::OnProgress(int index, const CJobStatus& status, const JobTiming& timing) {
    if (!terminal_) return;
    const uint64_t now = TickCount();
    // Redraws only after 200 ticks have passed since the last draw; OnJobEnded resets lastDraw_ to
    // 0, so the next job's first update draws at once.
    if (now - lastDraw_ < 200) return;
    lastDraw_ = now;
    std::string line = ProgressLine(*manager_.At(index), status, timing);
    const int width = TerminalWidth();
    // The line is cut to one column less than the terminal width so it never wraps; a width of 1
    // or less leaves it whole. With width 80, 79 bytes are kept.
    if (width > 1 && line.size() >= static_cast<size_t>(width))
        line.resize(static_cast<size_t>(width - 1));
    // \r returns to the start of the line, and ESC[K clears whatever a longer earlier line left
    // behind.
    std::cout << "\r" << line << "\x1b[K" << std::flush;
}

void COpenJobList::OnJobEnded(int index, ExecResult result) {
    const CJob& job = *manager_.At(index);
    if (terminal_) std::cout << "\r\x1b[K";
    std::cout << FinalLine(job, result) << std::endl;
    if (RunFailed(result) || job.status.error_files > 0) failed_ = true;
    // A stopped run clears startNextPending_, so RunJobs' loop ends instead of starting the next
    // scheduled job.
    startNextPending_ = result != ExecResult::kStopped;
    lastDraw_ = 0;
}

bool COpenJobList::OpenReadOnly() {
    const int64_t owner = manager_.LockOwner();
    if (!manager_.OpenReadOnly(manager_.DataFolder())) {
        std::cerr << "kestrovane-cli: " << manager_.Error() << "\n";
        return false;
    }
    std::cerr << "kestrovane-cli: the job list in " << manager_.DataFolder()
              << " is in use by another Kestrovane process (process id "
              << (owner > 0 ? std::to_string(owner) : "unknown") << "); ";
    FileInfo info;
    // The age comes from the catalogue file's modification time; if the file cannot be stat'ed,
    // the list counts as not yet saved.
    if (manager_.FileSystem().Stat(manager_.CataloguePath(), &info).ok()) {
        std::cerr << "showing it read-only as saved " << AgeText(UnixTime() - info.mtime.sec)
                  << " ago\n";
    } else {
        std::cerr << "it has not been saved yet\n";
    }
    return true;
}

// Units switch at twice each unit, truncating: 119 s stays in seconds, 7199 s is 119 min, 7200 s
// is 2 h and 172800 s is 2 days. Negative ages show as 0 s.
std::string COpenJobList::AgeText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 120) return std::to_string(seconds) + " s";
    if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
    return std::to_string(seconds / 86400) + " days";
}

}  // namespace kv::cli
