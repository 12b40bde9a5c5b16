/*
 * Turns the program's arguments into a request: help, a usage error with its message, or a list of
 * absolute paths, optionally as the sources of a new job with its operation and target folder. The
 * QStringList overload rejects text that lost bytes in decoding and passes the locally encoded
 * bytes to the byte overload. That overload makes one pass over the arguments, and any error
 * returns at once through Error. Checks that depend on the combination of options run after the
 * pass, so options and paths may come in any order.
 */
#include "app/CommandLineRequest.h"

#include <QFile>
#include <filesystem>

#include "jobs/OperationWord.h"
#include "platform/Path.h"

namespace kv::app {

namespace {

// Relative paths are joined to currentFolder and normalized lexically, without touching the file
// system, so symbolic links are not resolved. For example, "a/../b/" under "/home/u" becomes
// "/home/u/b/" and then "/home/u/b".
std::string MakeAbsolute(const std::string& given, const std::string& currentFolder) {
    // A file URI (a launcher's %U) is absolute already; the folder view
    // decodes it.
    if (given.rfind("file://", 0) == 0) return given;
    std::filesystem::path path(given);
    if (!path.is_absolute()) path = std::filesystem::path(currentFolder) / path;
    return path::StripTrailingSlashes(path.lexically_normal().string());
}

// Decodes the locally encoded bytes back to text for use in the messages.
QString Text(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

std::optional<JobOperation> CCommandLineRequest::OperationFromWord(const std::string& word) {
    return kv::OperationFromWord(word);
}

// A space-separated list of every accepted operation word, in the order kv::OperationWords gives
// them, used in the usage text and in errors.
QString CCommandLineRequest::OperationWords() {
    QStringList words;
    for (const OperationWord& entry : kv::OperationWords())
        words << QString::fromLatin1(entry.word);
    return words.join(QLatin1Char(' '));
}

QString CCommandLineRequest::Usage() {
    return QStringLiteral(
               "usage: kestrovane [PATH...]\n"
               "       kestrovane --new-job OPERATION [--target DIR] [--] PATH...\n"
               "  PATH...    folders and files to show in the folder tree\n"
               "  --new-job  open the job wizard of OPERATION with PATH... as sources;\n"
               "             OPERATION: %1\n"
               "  --target   the target folder of copy and move (asked when not given)\n")
        .arg(OperationWords());
}

CCommandLineRequest CCommandLineRequest::Error(const QString& message) {
    CCommandLineRequest request;
    request.kind_ = Kind::kUsageError;
    request.error_ = message;
    return request;
}

CCommandLineRequest CCommandLineRequest::Parse(const std::vector<std::string>& arguments,
                                               const std::string& currentFolder) {
    CCommandLineRequest request;
    bool optionsEnded = false;
    bool targetGiven = false;
    std::string word;  // the OPERATION as given, for the messages
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An argument is a path when "--" came before it, when it does not start with '-', or when
        // it is a lone "-". An empty argument also reaches this branch and is rejected there.
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
            if (argument.empty()) return Error(QStringLiteral("an empty path was given"));
            request.paths_.push_back(MakeAbsolute(argument, currentFolder));
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            request.kind_ = Kind::kHelp;
            return request;
        } else if (argument == "--new-job") {
            // A second --new-job is caught by the kind already being kNewJob, even when both name
            // the same operation.
            if (request.kind_ == Kind::kNewJob)
                return Error(QStringLiteral("--new-job is given twice"));
            if (i + 1 >= arguments.size())
                return Error(
                    QStringLiteral("--new-job needs an operation: %1").arg(OperationWords()));
            word = arguments[++i];
            const std::optional<JobOperation> operation = OperationFromWord(word);
            if (!operation)
                return Error(QStringLiteral("unknown operation \"%1\" after --new-job; one of: %2")
                                 .arg(Text(word), OperationWords()));
            request.kind_ = Kind::kNewJob;
            request.operation_ = *operation;
        } else if (argument == "--target" || argument.rfind("--target=", 0) == 0) {
            std::string folder;
            if (argument == "--target") {
                if (i + 1 >= arguments.size())
                    return Error(QStringLiteral("--target needs a folder"));
                folder = arguments[++i];
            } else {
                folder = argument.substr(std::string("--target=").size());
            }
            if (folder.empty()) return Error(QStringLiteral("--target needs a folder"));
            if (targetGiven) return Error(QStringLiteral("--target is given twice"));
            targetGiven = true;
            request.target_ = MakeAbsolute(folder, currentFolder);
        } else {
            // Any other dash argument, such as "-v", is an error. The message points the user to
            // "--" for paths that begin with a dash.
            return Error(QStringLiteral("unknown option \"%1\" (a path that begins with \"-\" "
                                        "goes after \"--\")")
                             .arg(Text(argument)));
        }
    }
    // Because this runs after the loop, "--target /x --new-job copy a" is accepted just like the
    // usual order. A target with no --new-job, or with an operation other than copy or move, is an
    // error.
    if (targetGiven) {
        if (request.kind_ != Kind::kNewJob)
            return Error(QStringLiteral("--target is used only with --new-job copy or move"));
        if (request.operation_ != JobOperation::COPY && request.operation_ != JobOperation::MOVE)
            return Error(QStringLiteral("--target is used only by copy and move; %1 writes "
                                        "beside its sources")
                             .arg(Text(word)));
    }
    // Paths are optional for a plain request, but a new job needs at least one source.
    if (request.kind_ == Kind::kNewJob && request.paths_.empty())
        return Error(QStringLiteral("--new-job %1 needs at least one path").arg(Text(word)));
    return request;
}

CCommandLineRequest CCommandLineRequest::Parse(const QStringList& arguments,
                                               const std::string& currentFolder) {
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<size_t>(arguments.size()));
    for (const QString& argument : arguments) {
        // Bytes that are not UTF-8 came through as U+FFFD and cannot be
        // given back: a job over such a path would name another file.
        if (argument.contains(QChar::ReplacementCharacter))
            return Error(QStringLiteral("\"%1\" is not valid UTF-8 and was lost on its way; "
                                        "run the command in a terminal")
                             .arg(argument));
        // encodeName turns the text back into the local file-name encoding, so paths reach the
        // byte parser as file-system bytes.
        bytes.push_back(QFile::encodeName(argument).toStdString());
    }
    return Parse(bytes, currentFolder);
}

}  // namespace kv::app
