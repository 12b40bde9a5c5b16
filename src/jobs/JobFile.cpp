#include "jobs/JobFile.h"

#include <ctime>
#include <string_view>

#include "crypto/Protect.h"
#include "jobs/JobStatusXml.h"
#include "jobs/ValueText.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/System.h"
#include "text/FileName.h"
#include "xml/XmlDocument.h"

namespace kv {

namespace {

constexpr std::string_view kNs = CXMLDocument::kXmlNamespace;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// A job id names the job's work-queue file in the data folder, so it must be
// a plain file name.
bool IsSafeId(std::string_view id) {
    return CFileName::IsPlain(id);
}

class JobReader {
  public:
    JobReader(const CXMLDocument& doc, const CXMLElement* job) : doc_(doc), job_(job) {}

    const CXMLElement* Child(std::string_view name) const {
        return doc_.FindChild(job_, kNs, name);
    }
    // The child's text; false when the child is absent or has no text.
    bool Text(std::string_view name, std::string_view* text) const {
        return CXMLDocument::GetTextView(Child(name), *text);
    }
    // The child's text, empty when absent.
    std::string String(std::string_view name) const {
        std::string_view text;
        Text(name, &text);
        return std::string(text);
    }
    int32_t Int(std::string_view name) const {
        std::string_view text;
        return Text(name, &text) ? ParseInt32(text) : 0;
    }

    bool Read(CJob* job) const {
        const CXMLElement* sources = Child("sources");
        if (sources == nullptr) return false;
        std::vector<CXMLElement*> sourceElements;
        doc_.FindChildren(sources, kNs, "source", sourceElements);
        for (const CXMLElement* source : sourceElements) {
            const CXMLText* text = source->FirstText();
            // An element that holds elements instead of a path spoils the job;
            // an empty one (the parser makes no text node for it) is skipped.
            if (text == nullptr && source->FirstChild() != nullptr) return false;
            if (text == nullptr || text->Length() == 0) continue;
            job->sources.emplace_back(text->View());
        }
        if (job->sources.empty()) return false;

        std::string_view text;
        if (!Text("id", &text) || !IsSafeId(text)) return false;
        job->id.assign(text);
        if (!Text("state", &text)) return false;
        const std::optional<JobState> state = ParseState(text);
        if (!state) return false;
        job->state = *state;
        if (!Text("operation", &text)) return false;
        const std::optional<JobOperation> operation = ParseOperation(text);
        if (!operation) return false;
        job->operation = *operation;

        // Absent numbers read as 0, not as the defaults of a new job.
        job->flags = static_cast<uint32_t>(Int("flags"));
        job->numbering_mode = Int("numbering_mode");
        job->from_level = Int("from_level");
        job->archive_size = Int("archive_size");
        job->filter = String("filter");
        job->target = String("target");
        job->backup = String("backup");
        job->identifier = String("identifier");
        job->name_template = String("name_template");
        job->extension_template = String("extension_template");
        job->reference = String("reference");
        job->sync = Text("sync", &text) && text == "true";
        // A password that does not decrypt is dropped; the job stays.
        if (Text("password", &text))
            job->password = Unprotect(text, kJobPasswordSecret).value_or(std::string());
        if (const CXMLElement* status = Child("status"))
            ReadStatusElement(doc_, status, &job->status);
        // The conflict policy; absent (or unknown) is the operation's default.
        if (Text("on_conflict", &text))
            job->on_conflict = ParseConflictPolicy(text).value_or(ConflictPolicy::kDefault);
        // Undo jobs name the job they undo.
        job->undo_of = String("undo_of");
        // The rename order; absent or unknown is the name order.
        if (Text("rename_order", &text))
            job->rename_order = ParseRenameOrder(text).value_or(RenameOrder::kName);
        return true;
    }

  private:
    const CXMLDocument& doc_;
    const CXMLElement* job_;
};

class JobWriter {
  public:
    JobWriter(CXMLDocument& doc, CXMLElement* job) : doc_(doc), job_(job) {}

    void Text(std::string_view name, std::string_view value) {
        doc_.AddTextElement(job_, {}, {}, name, value);
    }
    void TextIfAny(std::string_view name, const std::string& value) {
        if (!value.empty()) Text(name, value);
    }
    void NumberIfAny(std::string_view name, int32_t value) {
        if (value != 0) Text(name, std::to_string(value));
    }

    void Write(const CJob& job) {
        Text("id", job.id);
        Text("state", StateName(job.state));
        Text("operation", OperationName(job.operation));
        NumberIfAny("flags", static_cast<int32_t>(job.flags));
        CXMLElement* sources = doc_.AddElement(job_, {}, {}, "sources");
        for (const std::string& source : job.sources)
            doc_.AddTextElement(sources, {}, {}, "source", source);
        TextIfAny("target", job.target);
        TextIfAny("filter", job.filter);
        TextIfAny("backup", job.backup);
        if (job.sync) Text("sync", "true");
        WriteStatusElement(doc_, job_, job.status);
        if (!job.password.empty()) {
            // Left out when it cannot be protected: never stored in plain text.
            if (std::optional<std::string> text = Protect(job.password, kJobPasswordSecret))
                Text("password", *text);
        }
        TextIfAny("identifier", job.identifier);
        NumberIfAny("numbering_mode", job.numbering_mode);
        TextIfAny("name_template", job.name_template);
        TextIfAny("extension_template", job.extension_template);
        TextIfAny("reference", job.reference);
        NumberIfAny("from_level", job.from_level);
        NumberIfAny("archive_size", job.archive_size);
        // The conflict policy, only when it is not the operation's default,
        // so that a list without one reads as before.
        if (TakesConflictPolicy(job.operation) &&
            EffectivePolicy(job.on_conflict, job.operation) != DefaultConflictPolicy(job.operation))
            Text("on_conflict", ConflictPolicyName(job.on_conflict));
        // Undo jobs name the job they undo.
        TextIfAny("undo_of", job.undo_of);
        // The rename order, only when it is not the name order, so that a
        // list without one reads as before.
        if (job.rename_order != RenameOrder::kName && !RenameOrderName(job.rename_order).empty())
            Text("rename_order", RenameOrderName(job.rename_order));
    }

  private:
    CXMLDocument& doc_;
    CXMLElement* job_;
};

}  // namespace

CJobFile::CJobFile(std::string cataloguePath, IFileSystem* fs)
    : path_(std::move(cataloguePath)), fs_(fs != nullptr ? *fs : IFileSystem::Default()) {}

int CJobFile::Load(std::vector<std::unique_ptr<CJob>>* jobs) {
    readError_ = Status::Ok();
    if (path_.empty() || jobs == nullptr) return kUnparseable;
    std::string contents;
    const Status s = fs_.ReadFile(path_, &contents);
    if (s.IsNotFound()) return kNoFile;
    if (!s.ok()) {
        readError_ = s;
        return kReadError;
    }
    return Parse(contents, jobs);
}

int CJobFile::Parse(std::string_view contents, std::vector<std::unique_ptr<CJob>>* jobs) {
    if (contents.empty() || jobs == nullptr) return kUnparseable;
    CXMLDocument doc;
    if (!doc.Parse(contents)) return kUnparseable;
    const CXMLElement* root = doc.Root();
    if (root == nullptr || !EndsWithRootEndTag(contents, doc, root)) return kUnparseable;

    std::vector<CXMLElement*> elements;
    doc.FindChildren(root, kNs, "job", elements);
    std::vector<std::unique_ptr<CJob>> loaded;
    loaded.reserve(elements.size());
    for (const CXMLElement* element : elements) {
        auto job = std::make_unique<CJob>();
        if (JobReader(doc, element).Read(job.get())) loaded.push_back(std::move(job));
    }
    for (auto& job : loaded) jobs->push_back(std::move(job));
    return 0;
}

bool CJobFile::Serialize(const std::vector<std::unique_ptr<CJob>>& jobs, std::string* text) {
    CXMLDocument doc;
    CXMLElement* root = doc.AddElement(nullptr, {}, {}, "jobs");
    if (root == nullptr) return false;
    doc.SetRoot(root);
    for (const auto& job : jobs) {
        CXMLElement* element = doc.AddElement(root, {}, {}, "job");
        if (element == nullptr) return false;
        JobWriter(doc, element).Write(*job);
    }
    text->clear();
    return doc.Save(*text, true);
}

int CJobFile::Save(const std::vector<std::unique_ptr<CJob>>& jobs, bool durable) {
    if (path_.empty()) return -1;
    std::string text;
    if (!Serialize(jobs, &text)) return -1;
    return fs_.WriteFileAtomically(path_, text, 0600, durable).ok() ? 0 : -1;
}

std::string CJobFile::SetAsideUnreadable(const std::string& utcStamp) {
    if (path_.empty()) return {};
    return SetAsideUnreadableFile(fs_, path_, utcStamp);
}

// The forgiving parser accepts a document cut off after any complete text, so
// a catalogue that lost its tail would load a partial job list that the next
// save then makes permanent. A complete catalogue ends with the root's end
// tag (or is a self-closed root without children).
bool EndsWithRootEndTag(std::string_view text, const CXMLDocument& doc, const CXMLElement* root) {
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty() || text.back() != '>') return false;
    text.remove_suffix(1);
    if (root->FirstChild() == nullptr && !text.empty() && text.back() == '/') return true;
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::string name;
    if (root->Prefix() != 0) {
        name.assign(doc.NameOf(root->Prefix()));
        name.push_back(':');
    }
    name.append(doc.NameOf(root->LocalName()));
    return text.ends_with("</" + name);
}

std::string SetAsideUnreadableFile(IFileSystem& fs, const std::string& path,
                                   const std::string& utcStamp) {
    const std::string base = path + ".unreadable-" + utcStamp;
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const Status s = fs.RenameNoReplace(path, aside);
        if (s.IsExists()) continue;
        if (!s.ok()) return {};
        fs.SyncDirectory(path::Parent(path));  // best effort: the rename is visible already
        return aside;
    }
    return {};
}

std::string UtcStamp() {
    std::time_t now = static_cast<std::time_t>(UnixTime());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

}  // namespace kv
