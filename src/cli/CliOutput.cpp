/*
 * Turns jobs and their error logs into the command line's text and JSON output. ListRowJson and
 * ListTable build the same columns for `list`. ShowJson collects every option and counter for
 * `show`, and ShowText prints ShowJson's members line by line after a summary line. ProgressLine
 * and FinalLine build the one-line status of a running or ended job. JSON built here holds raw
 * path bytes, and LosslessJson is the step that makes such a tree printable.
 */
#include "cli/CliOutput.h"

#include <algorithm>

#include "crypto/Base64.h"
#include "jobs/JobText.h"
#include "text/Utf8.h"

namespace kv::cli {

namespace {

// True only for a string whose bytes are not valid UTF-8; numbers, arrays and objects never count
// as invalid here.
bool IsInvalidString(const nlohmann::ordered_json& value) {
    return value.is_string() && !CUtf8::IsValid(value.get_ref<const std::string&>());
}

// What the encryption choices make of the operation's name: " (check only)"
// after "Decrypt", nothing for the defaults.
std::string OptionNote(const CJob& job) {
    switch (job.operation) {
        case JobOperation::ENCRYPT:
        case JobOperation::ENCRYPTNAME:
            return job.HasFlag(ENCRYPT_FORMAT_1) ? " (older format)" : "";
        case JobOperation::DECRYPT:
        case JobOperation::DECRYPTNAME:
            return job.HasFlag(CHECK_ONLY) ? " (check only)" : "";
        case JobOperation::COMPRESS:
            // Compress gets a note only when it encrypts the archive with the traditional cipher;
            // AES archive encryption adds nothing to the name.
            return job.HasFlag(ARCHIVE_ENCRYPT) && job.HasFlag(ZIP_TRADITIONAL_ENCRYPTION)
                       ? " (traditional zip encryption)"
                       : "";
        default:
            return "";
    }
}

}  // namespace

// Rebuilds the tree recursively: strings, arrays and objects are rebuilt, and other scalars are
// returned as they are.
nlohmann::ordered_json LosslessJson(const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        return CUtf8::IsValid(text) ? value : nlohmann::ordered_json(CUtf8::Replaced(text));
    }
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& element : value) out.push_back(LosslessJson(element));
        return out;
    }
    if (!value.is_object()) return value;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // ordered_json appends each new key after the existing ones, so members keep their order and
    // "name_bytes" lands right after "name".
    for (auto it = value.begin(); it != value.end(); ++it) {
        out[it.key()] = LosslessJson(it.value());
        const std::string bytesKey = it.key() + "_bytes";
        // The Base64 is taken from it.value(), the original string, not the replaced copy, so it
        // keeps the exact bytes.
        if (IsInvalidString(it.value())) {
            out[bytesKey] = Base64Encode(it.value().get_ref<const std::string&>());
        } else if (it.value().is_array() &&
                   std::any_of(it.value().begin(), it.value().end(), IsInvalidString)) {
            // Once any element is invalid, every string element is encoded, valid ones included,
            // so the bytes array lines up index for index with the original; non-string elements
            // are copied unchanged. For ["a", "\xff"] this gives ["YQ==", "/w=="].
            nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
            for (const auto& element : it.value()) {
                if (element.is_string())
                    bytes.push_back(Base64Encode(element.get_ref<const std::string&>()));
                else
                    bytes.push_back(element);
            }
            out[bytesKey] = std::move(bytes);
        }
    }
    return out;
}

nlohmann::ordered_json ErrorsJson(const std::vector<JobErrorEntry>& entries) {
    // Starting from an explicit array makes empty input give [] rather than null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const JobErrorEntry& e : entries) {
        nlohmann::ordered_json j;
        j["path"] = e.path;
        j["message"] = e.message;
        out.push_back(std::move(j));
    }
    return out;
}

std::string ErrorsText(const std::vector<JobErrorEntry>& entries) {
    // Tab and line breaks are escaped because they separate fields and items. The backslash is
    // doubled so that a name holding a backslash followed by t cannot be mistaken for an escaped
    // tab.
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out.push_back(c);
            }
        }
        return out;
    };
    // Empty input gives an empty string; every line, the last one included, ends with a line feed.
    std::string out;
    for (const JobErrorEntry& e : entries)
        out += escaped(e.path) + "\t" + escaped(e.message) + "\n";
    return out;
}

nlohmann::ordered_json ListRowJson(int row, const CJob& job) {
    nlohmann::ordered_json j;
    j["row"] = row;
    j["id"] = job.id;
    j["source_path"] = SourcesText(job, false);
    j["status"] = StateText(job);
    j["percent"] = PercentText(job);
    j["time_left"] = "";  // only a running job has one, and none runs in a listing process
    j["processed_total_files"] = ProcessedText(job.status);
    // The completed size counts skipped bytes as done, as ListTable and the progress and final
    // lines do.
    j["completed_size"] = SizeText(job.status.transferred_bytes + job.status.skipped_bytes, false);
    j["total_size"] = SizeText(job.status.total_bytes, false);
    j["finished_files"] = CounterSummary(job);
    j["target_path"] = job.target;
    j["backup_driver"] = job.backup;
    j["last_file"] = job.status.last_file;
    j["last_error"] = job.status.last_error;
    return j;
}

std::string ListTable(const std::vector<const CJob*>& jobs) {
    const std::vector<std::string> headers = {"#",
                                              "Id",
                                              "Status",
                                              "Percent",
                                              "Processed / Total Files",
                                              "Completed size",
                                              "Total size",
                                              "Finished Files",
                                              "Source path",
                                              "Target path",
                                              "Backup driver",
                                              "Last error"};
    // Each row must hold exactly as many cells as there are headers, since the width loop below
    // reads row[c] for every header column.
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const CJob& job = *jobs[i];
        // Row numbers start at 1, matching ListRowJson's 1-based row.
        rows.push_back({std::to_string(i + 1), job.id, StateText(job), PercentText(job),
                        ProcessedText(job.status),
                        SizeText(job.status.transferred_bytes + job.status.skipped_bytes, false),
                        SizeText(job.status.total_bytes, false), CounterSummary(job),
                        SourcesText(job, false), job.target, job.backup, job.status.last_error});
    }
    // Each column is as wide as its longest cell or header, counted in bytes.
    std::vector<size_t> widths(headers.size());
    for (size_t c = 0; c < headers.size(); ++c) {
        widths[c] = headers[c].size();
        for (const auto& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (size_t c = 0; c < cells.size(); ++c) {
            text += cells[c];
            // Every cell but the last is padded to its column's width plus two spaces. With a
            // column width of 6, "Id" is followed by 6 spaces.
            if (c + 1 < cells.size()) text += std::string(widths[c] - cells[c].size() + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\n";
    };
    std::string out = line(headers);
    for (const auto& row : rows) out += line(row);
    return out;
}

// Members are built in a fixed order. Options that only some operations have are added only for
// those operations, so their absence means they do not apply.
nlohmann::ordered_json ShowJson(const CJob& job) {
    nlohmann::ordered_json j;
    j["id"] = job.id;
    j["state"] = std::string(StateName(job.state));
    j["operation"] = std::string(OperationName(job.operation));
    j["flags"] = job.flags;
    j["sources"] = job.sources;
    j["target"] = job.target;
    j["filter"] = job.filter;
    j["backup"] = job.backup;
    j["sync"] = job.sync;
    // The counters go into a nested "status" object, which ShowText prints on indented lines.
    nlohmann::ordered_json s;
    const CJobStatus& st = job.status;
    s["files"] = st.files;
    s["folders"] = st.folders;
    s["deleted_files"] = st.deleted_files;
    s["deleted_folders"] = st.deleted_folders;
    s["total"] = st.total;
    s["processed"] = st.processed;
    s["error_files"] = st.error_files;
    s["queued"] = st.queued;
    s["tranferred_bytes"] = st.transferred_bytes;
    s["skipped_bytes"] = st.skipped_bytes;
    s["total_bytes"] = st.total_bytes;
    s["file_seq"] = st.file_seq;
    s["last_file"] = st.last_file;
    s["last_error"] = st.last_error;
    s["last_zip_file"] = st.last_zip_file;
    s["verified"] = st.verified;  // files read back and found equal to their sources
    // Conflicts set aside for a decision (`show JOB --conflicts` lists them).
    s["decisions_waiting"] = st.decisions_waiting;
    j["status"] = s;
    j["identifier"] = job.identifier;
    j["numbering_mode"] = job.numbering_mode;
    j["name_template"] = job.name_template;
    j["extension_template"] = job.extension_template;
    j["reference"] = job.reference;
    j["from_level"] = job.from_level;
    j["archive_size"] = job.archive_size;
    // The conflict policy of the operations that take one.
    if (TakesConflictPolicy(job.operation))
        j["on_conflict"] = ConflictPolicyName(EffectivePolicy(job.on_conflict, job.operation));
    // Undo: the job an undo job puts back, and whether a job was undone.
    if (job.IsUndo()) j["undo_of"] = job.undo_of;
    // undone is only ever written as true; a job that was not undone has no such member.
    if (job.HasFlag(UNDONE)) j["undone"] = true;
    // The order of numbering of a rename.
    if (job.operation == JobOperation::RENAME) {
        j["rename_order"] = RenameOrderName(job.rename_order);
        j["rename_descending"] = job.HasFlag(RENAME_DESCENDING);
    }
    // The encryption choices, with the operations that make them: the format
    // an encrypting job writes, check-only decryption, the zip cipher.
    if (job.operation == JobOperation::ENCRYPT || job.operation == JobOperation::ENCRYPTNAME)
        j["format"] = job.HasFlag(ENCRYPT_FORMAT_1) ? 1 : 2;
    if ((job.operation == JobOperation::DECRYPT || job.operation == JobOperation::DECRYPTNAME) &&
        job.HasFlag(CHECK_ONLY))
        j["check_only"] = true;
    if (job.operation == JobOperation::COMPRESS && job.HasFlag(ARCHIVE_ENCRYPT))
        j["zip_encryption"] = job.HasFlag(ZIP_TRADITIONAL_ENCRYPTION) ? "zipcrypto" : "aes";
    return j;
}

std::string ShowText(int row, const CJob& job) {
    nlohmann::ordered_json j = ShowJson(job);
    std::string out = "Row: " + std::to_string(row) + "\n";
    out += "Display: " + OperationDisplayName(job.operation) + OptionNote(job) + ", " +
           StateText(job) + ", " + PercentText(job) + "\n";
    // Members are printed in ShowJson's order: strings bare, and other values as compact JSON.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "status") {
            out += "status:\n";
            for (auto s = it->begin(); s != it->end(); ++s)
                out += "  " + s.key() + ": " +
                       (s->is_string() ? s->get<std::string>() : s->dump()) + "\n";
        } else if (it.key() == "sources") {
            out += "sources:\n";
            // Each source must be a JSON string here, as get<std::string> throws on any other
            // type.
            for (const auto& source : *it) out += "  " + source.get<std::string>() + "\n";
        } else {
            out += it.key() + ": " + (it->is_string() ? it->get<std::string>() : it->dump()) + "\n";
        }
    }
    // Only the presence of a password is shown, never its text, since ShowJson leaves it out.
    if (!job.password.empty()) out += "password: (set)\n";
    return out;
}

std::string ProgressLine(const CJob& job, const CJobStatus& status, const JobTiming& timing) {
    // The copy carries the status passed in, so the formatters, which read job.status, show it
    // instead of the job's stored status.
    CJob view(job);
    view.status = status;
    std::string line = PercentText(view) + "  " +
                       SizeText(status.transferred_bytes + status.skipped_bytes, false) + " / " +
                       SizeText(status.total_bytes, false) + "  " + CounterSummary(view);
    std::string left = TimeLeftText(view, status, timing);
    // The time left and the last file are appended only when non-empty, so an early line may show
    // just percent, sizes and counters.
    if (!left.empty()) line += "  " + left;
    if (!status.last_file.empty()) line += "  " + status.last_file;
    return line;
}

std::string FinalLine(const CJob& job, ExecResult result) {
    std::string line = job.id + "  " + StateText(job) + "  " + PercentText(job) + "  " +
                       SizeText(job.status.transferred_bytes + job.status.skipped_bytes, false) +
                       " / " + SizeText(job.status.total_bytes, false) + "  " + CounterSummary(job);
    if (!job.status.last_error.empty()) line += "  last error: " + job.status.last_error;
    // Conflicts set aside: how to see and answer them.
    if (job.status.decisions_waiting > 0)
        line += "  (`kestrovane-cli show " + job.id + " --conflicts` lists them, `resolve " +
                job.id + " --all ANSWER` answers them)";
    return line;
}

}  // namespace kv::cli
