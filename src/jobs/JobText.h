#pragma once
// The texts the job list shows for a job, shared by every front end (the
// GUI's job view, the command line): sources, state word, percentage, sizes,
// the counter summary, the time left and the operation display names, in
// English. Functions of their arguments only; thread-safe.

#include <cstdint>
#include <string>

#include "jobs/Job.h"
#include "jobs/JobTiming.h"

namespace kv {

// The first 2 sources joined with ";" (short form, the list cell) or the
// first 20 joined with line feeds (long form, the tooltip); with more
// sources, the separator and "Total <n> files or folders." follow.
std::string SourcesText(const CJob& job, bool longForm);

// "Running" while the job runs (the job list knows), else its state word
// ("New", "Scheduled", "Paused", "Failed", "Finished", or "Finished with
// errors" when the run counted failed items); empty for an unknown
// state. running is left out where the job cannot be running (a list read
// from the catalogue, a run that has ended).
std::string StateText(const CJob& job, bool running = false);

// The display name of an operation ("Copy", ..., "Decrypt File Name"); values
// outside the known operations show as "Copy".
std::string OperationDisplayName(JobOperation operation);

// Whether the job has counted its work: its run built the queue (a total of
// items is known), did some of it (an item or byte done), or the job
// finished (a finished job whose sources held nothing counted zero). A job
// that never ran, or stopped while counting, has not: a zero total then
// means "not known yet", never "done".
bool HasCountedWork(const CJob& job, const CJobStatus& counters);
// What PercentTenths gives for a job that has not counted its work.
inline constexpr int kPercentNotCounted = -1;
// Progress in tenths of a percent, 0 to 1000: processed / total for jobs
// counted by items, (transferred + skipped bytes) / total bytes otherwise. A
// zero total of a job that has counted counts as complete (1000); a job that
// has not counted gives kPercentNotCounted. The one-argument forms use the
// job's own status; the others the given counters (an executor's published
// copy).
int PercentTenths(const CJob& job, const CJobStatus& counters);
int PercentTenths(const CJob& job);
// The percentage with one decimal, "42.5%"; empty while the job has not
// counted its work.
std::string PercentText(const CJob& job, const CJobStatus& counters);
std::string PercentText(const CJob& job);

// "<processed> / <total>".
std::string ProcessedText(const CJobStatus& counters);

// A byte count for people: "0 KB" for 0, "512 B", "1.50 KB", "3 MB",
// "1,024.25 GB" (two decimals truncated, ".00" left out, "," between
// thousands). The long form adds the exact count: "1.50 KB (1,536 bytes)".
std::string SizeText(int64_t value, bool longForm);

// What the job has done, e.g. "Copy 10 files, 2 folders; 1 errors", with the
// deletions and errors in the forms the job list uses.
std::string CounterSummary(const CJob& job, const CJobStatus& counters);
std::string CounterSummary(const CJob& job);

// Estimated time left of a running job ("2 min 5 sec", "40 sec"), from its
// current counters and the executor's timing snapshot of this run; empty
// when there is nothing to estimate from yet or nothing left.
std::string TimeLeftText(const CJob& job, const CJobStatus& now, const JobTiming& timing);

}  // namespace kv
