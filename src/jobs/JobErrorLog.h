#pragma once
// CJobErrorLog keeps the list of the items that failed in a job's latest run:
// one {path, message} record per failed item, in the file "<job id>.errors"
// beside the job's work-queue file in the data folder, so that a summary of
// "3 errors" can be followed by which files they were. The list is bounded:
// only the last kKeptEntries records count, and the file is rewritten
// (atomically) to the last kKeptEntries once it holds kRewriteAt records.
//
// File format: one record per line, "<path>\t<message>\n", where a
// backslash, tab, line feed or carriage return inside either field is
// written as "\\", "\t", "\n" or "\r"; every other byte (invalid UTF-8
// included) is kept as it is, so any path round-trips. A last line without
// its line feed (a write cut short by a kill or a full disk) is not a
// record; the next Append repairs the file before it adds to it. The file is
// written with mode 0600 and reached only through IFileSystem.
//
// Not thread-safe: one object is used by one thread at a time (the job's
// worker while it runs, the front end otherwise).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace kv {

struct JobErrorEntry {
    std::string path;
    std::string message;
    friend bool operator==(const JobErrorEntry&, const JobErrorEntry&) = default;
};

class CJobErrorLog {
  public:
    static constexpr size_t kKeptEntries = 1000;
    static constexpr size_t kRewriteAt = 2 * kKeptEntries;
    static constexpr char kExtension[] = ".errors";

    CJobErrorLog(IFileSystem& fs, std::string filePath);
    ~CJobErrorLog();
    CJobErrorLog(const CJobErrorLog&) = delete;
    CJobErrorLog& operator=(const CJobErrorLog&) = delete;

    // The error file of a job: "<dataFolder>/<jobId>.errors".
    static std::string PathFor(std::string_view dataFolder, std::string_view jobId);

    // A fresh run starts: the file is removed (a missing file is no error).
    void Clear();
    // Adds one record at the end of the file, creating it when missing.
    // Cheap: the file is read once per object (to count and repair it), then
    // each record is one write.
    Status Append(std::string_view path, std::string_view message);
    // Puts the record {path, message} in the place of the last record
    // {path, replaced}, or at the end when there is none: a note that grows
    // while the run goes on (the attributes a target could not keep) stays
    // one record. The file is rewritten atomically, so it is meant for rare
    // changes, not for every failed item.
    Status Replace(std::string_view path, std::string_view replaced, std::string_view message);
    // The last kKeptEntries complete records, oldest first; an empty list
    // when there is no file. Damaged lines are skipped.
    Status Load(std::vector<JobErrorEntry>* entries) const;

    const std::string& FilePath() const { return path_; }

  private:
    // Opens the file for appending, repairing a cut-off last line and
    // trimming an overlong file first.
    Status OpenForAppend();
    // Replaces the file by its last kKeptEntries records.
    Status Rewrite(const std::vector<JobErrorEntry>& entries);

    IFileSystem& fs_;
    std::string path_;
    std::unique_ptr<IFile> file_;
    size_t records_ = 0;  // complete records in the file while file_ is open
};

}  // namespace kv
