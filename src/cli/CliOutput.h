#pragma once
// Text and JSON forms of jobs for the command line: the job list's columns
// for `list`, every option and counter for `show`, the progress line of a
// running job. Thread-safe (pure functions).

#include <string>

#include <nlohmann/json.hpp>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"

namespace kv::cli {

// The job list's columns of one job (row is 1-based).
nlohmann::ordered_json ListRowJson(int row, const CJob& job);
// A plain-text table of the job list.
std::string ListTable(const std::vector<const CJob*>& jobs);
// Every option and counter, keyed by the catalogue's element names. The
// password is never included.
nlohmann::ordered_json ShowJson(const CJob& job);
std::string ShowText(int row, const CJob& job);
// "12.5%  1.50 MB / 12 MB  Copy 3 files  2 min  /path/last" (no line break).
std::string ProgressLine(const CJob& job, const CJobStatus& status, const JobTiming& timing);
// The line printed when a job's run ends.
std::string FinalLine(const CJob& job, int result);

}  // namespace kv::cli
