#pragma once
// CCommandLineRequest is what the desktop program was asked on its command
// line: folders and files to show (`kestrovane [PATH...]`), a new job of one
// operation over given sources (`kestrovane --new-job OPERATION [--target
// DIR] PATH...`, what the file managers' menus call), the usage text, or a
// usage error with its message. Parsing works on the arguments' bytes (Linux
// file names need not be UTF-8) and never touches the disk; relative paths
// are made absolute against the given current folder.
//
// A plain value; Parse is stateless and thread-safe.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "jobs/JobTypes.h"

namespace kv::app {

class CCommandLineRequest {
  public:
    enum class Kind {
        kShowPaths,   // show (and select) the paths; none: the latest path
        kNewJob,      // open the job wizard of operation() over paths()
        kHelp,        // print Usage() and exit
        kUsageError,  // print error() and Usage(), exit non-zero
    };

    // arguments: without the program's name. currentFolder: absolute.
    static CCommandLineRequest Parse(const std::vector<std::string>& arguments,
                                     const std::string& currentFolder);
    // The same for arguments a running window received as texts. Texts
    // cannot carry names that are not UTF-8: an argument that holds U+FFFD
    // (what such bytes became) is a usage error, never a near-miss path.
    static CCommandLineRequest Parse(const QStringList& arguments,
                                     const std::string& currentFolder);
    // The operation an OPERATION word names ("copy", "encrypt-name",
    // "extract" for decompress, ...), as kestrovane-cli add spells them.
    static std::optional<JobOperation> OperationFromWord(const std::string& word);
    // The words OperationFromWord accepts, separated by spaces.
    static QString OperationWords();
    static QString Usage();

    Kind kind() const { return kind_; }
    JobOperation operation() const { return operation_; }
    // Absolute, lexically normal paths without trailing slashes, in the
    // order given; a "file://" URI stays as given.
    const std::vector<std::string>& paths() const { return paths_; }
    // `--target DIR` of copy and move, absolute; empty when not given.
    const std::string& target() const { return target_; }
    const QString& error() const { return error_; }

  private:
    static CCommandLineRequest Error(const QString& message);

    Kind kind_ = Kind::kShowPaths;
    JobOperation operation_ = JobOperation::COPY;
    std::vector<std::string> paths_;
    std::string target_;
    QString error_;
};

}  // namespace kv::app
