#pragma once
// Text and JSON forms of jobs for the command line: the job list's columns
// for `list`, every option and counter for `show`, the progress line of a
// running job. Thread-safe (pure functions).

#include <nlohmann/json.hpp>
#include <string>

#include "exec/JobExecutor.h"
#include "jobs/Job.h"
#include "jobs/JobErrorLog.h"

namespace kv::cli {

// JSON text must be UTF-8, but Linux paths are bytes. The JSON forms below
// hold the raw bytes; LosslessJson makes them safe to print: every string
// that is not valid UTF-8 shows each invalid byte as U+FFFD, and a sibling
// member "<name>_bytes" right after it holds the exact bytes in Base64. For
// an array of strings with any invalid element, "<name>_bytes" is an array
// of the Base64 form of every element. Valid strings are left alone.
nlohmann::ordered_json LosslessJson(const nlohmann::ordered_json& value);

// The job list's columns of one job (row is 1-based).
nlohmann::ordered_json ListRowJson(int row, const CJob& job);
// A plain-text table of the job list.
std::string ListTable(const std::vector<const CJob*>& jobs);
// Every option and counter, keyed by the catalogue's element names. The
// password is never included.
nlohmann::ordered_json ShowJson(const CJob& job);
std::string ShowText(int row, const CJob& job);
// The failed items of a job's latest run: an array of {"path", "message"}
// (raw bytes; see LosslessJson), and the text form, one "path<TAB>message"
// line per item with backslash, tab, line feed and carriage return written
// as "\\", "\t", "\n" and "\r".
nlohmann::ordered_json ErrorsJson(const std::vector<JobErrorEntry>& entries);
std::string ErrorsText(const std::vector<JobErrorEntry>& entries);
// "12.5%  1.50 MB / 12 MB  Copy 3 files  2 min  /path/last" (no line break).
std::string ProgressLine(const CJob& job, const CJobStatus& status, const JobTiming& timing);
// The line printed when a job's run ends.
std::string FinalLine(const CJob& job, ExecResult result);

}  // namespace kv::cli
