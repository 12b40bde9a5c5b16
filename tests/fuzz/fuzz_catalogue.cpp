// The job catalogue as the program loads it at start: the input is
// "Kestrovane.xml" in a fresh data folder opened by the job manager. Loading
// never fails badly; the jobs it loaded, saved by the manager and loaded
// again, come back with every option, password and counter unchanged; and
// the command line shows each of them (`list`, `show`, with and without
// --json) without failing, its JSON giving every text back byte for byte.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "cli/CliOutput.h"
#include "crypto/Base64.h"
#include "joblist/JobManager.h"
#include "jobs/Job.h"
#include "jobs/JobFile.h"
#include "platform/VolumeTable.h"

namespace {

void CheckSame(const kv::CJob& a, const kv::CJob& b) {
    auto check = [&](bool same, const char* field) {
        kv::fuzz::Check(same, "a job field did not survive a save", field);
    };
    check(a.id == b.id, "id");
    check(a.state == b.state, "state");
    check(a.operation == b.operation, "operation");
    check(a.sources == b.sources, "sources");
    check(a.filter == b.filter, "filter");
    check(a.target == b.target, "target");
    check(a.sync == b.sync, "sync");
    check(a.backup == b.backup, "backup");
    check(a.flags == b.flags, "flags");
    check(a.identifier == b.identifier, "identifier");
    check(a.password == b.password, "password");
    check(a.numbering_mode == b.numbering_mode, "numbering_mode");
    check(a.name_template == b.name_template, "name_template");
    check(a.extension_template == b.extension_template, "extension_template");
    check(a.reference == b.reference, "reference");
    check(a.from_level == b.from_level, "from_level");
    check(a.archive_size == b.archive_size, "archive_size");
    check(a.status == b.status, "status");
}

// Every text of the raw JSON comes back from the printable form: as it is
// when it is valid UTF-8, else from "<name>_bytes".
void CheckLossless(const nlohmann::ordered_json& raw, const nlohmann::ordered_json& shown) {
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        const std::string& key = it.key();
        const auto bytes = shown.find(key + "_bytes");
        if (it->is_string()) {
            const std::string& text = it->get_ref<const std::string&>();
            const std::string back = bytes != shown.end()
                                         ? kv::Base64Decode(bytes->get<std::string>())
                                         : shown.at(key).get<std::string>();
            kv::fuzz::Check(back == text, "a text of the JSON output is not the job's", key);
        } else if (it->is_array()) {
            for (size_t i = 0; i < it->size(); ++i) {
                if (!(*it)[i].is_string()) continue;
                const std::string back = bytes != shown.end()
                                             ? kv::Base64Decode((*bytes)[i].get<std::string>())
                                             : shown.at(key)[i].get<std::string>();
                kv::fuzz::Check(back == (*it)[i].get<std::string>(),
                                "an element of the JSON output is not the job's", key);
            }
        } else if (it->is_object()) {
            CheckLossless(*it, shown.at(key));
        }
    }
}

void CheckShown(const kv::CJobManager& manager) {
    std::vector<const kv::CJob*> jobs;
    for (int i = 0; i < manager.Count(); ++i) {
        const kv::CJob& job = *manager.At(i);
        jobs.push_back(&job);
        kv::cli::ShowText(i + 1, job);
        for (const nlohmann::ordered_json& raw :
             {kv::cli::ListRowJson(i + 1, job), kv::cli::ShowJson(job)}) {
            const nlohmann::ordered_json shown = kv::cli::LosslessJson(raw);
            // dump throws on text that is not UTF-8.
            const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(shown.dump(2));
            CheckLossless(raw, parsed);
        }
    }
    kv::cli::ListTable(jobs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::FuzzTempDir dir;
    const std::string folder = dir / "data";
    std::filesystem::create_directory(folder);
    kv::fuzz::WriteWholeFile(folder + "/" + kv::CJobFile::kFileName, kv::fuzz::AsText(data, size));

    kv::FixedVolumeTable volumes({});
    kv::CJobManager manager(nullptr, &volumes);
    if (!manager.Initialize(folder) || manager.Count() == 0) return 0;
    CheckShown(manager);
    manager.MarkChanged();
    kv::fuzz::Check(manager.SaveIfChanged(), "the loaded catalogue could not be saved");

    kv::CJobManager reader(nullptr, &volumes);
    kv::fuzz::Check(reader.OpenReadOnly(folder), "the saved catalogue could not be read",
                    reader.Error());
    kv::fuzz::Check(reader.Count() == manager.Count(), "jobs were lost in a save");
    for (int i = 0; i < manager.Count(); ++i) CheckSame(*manager.At(i), *reader.At(i));
    return 0;
}
