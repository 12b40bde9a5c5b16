/*
 * Keeps one job's list of file conflicts in an XML file in the data folder named after the job's
 * id, with each conflict keyed by its target path. Load replaces the list with the file's entries
 * and treats a missing file as an empty list. Save writes the whole list with mode 0600, or
 * removes the file when the list is empty. Add stores a newly met conflict and saves at once.
 * Answer and AnswerAll only change entries in memory, so their answers reach the file through a
 * later Save.
 */
#include "jobs/ConflictDecisions.h"

#include <cstdlib>

#include "jobs/JobFile.h"
#include "jobs/ValueText.h"
#include "platform/Path.h"
#include "xml/XmlDocument.h"

namespace kv {

namespace {

std::string TimeText(const FileTime& t) {
    std::string nsec = std::to_string(t.nsec);
    // Nanoseconds are padded to nine digits so the text reads as a decimal fraction: sec 12 and
    // nsec 5000 give "12.000005000".
    nsec.insert(0, 9 - std::min<size_t>(9, nsec.size()), '0');
    return std::to_string(t.sec) + "." + nsec;
}

FileTime ParseTime(std::string_view text) {
    FileTime t;
    // Text without a dot is all seconds and leaves nsec at its default.
    const size_t dot = text.find('.');
    t.sec = ParseInt64(text.substr(0, dot));
    if (dot != std::string_view::npos) t.nsec = ParseInt64(text.substr(dot + 1));
    return t;
}

std::string_view ChildText(const CXMLDocument& doc, const CXMLElement* e, std::string_view name) {
    std::string_view text;
    CXMLDocument::GetTextView(doc.FindChild(e, CXMLDocument::kXmlNamespace, name), text);
    return text;
}

}  // namespace

std::string CConflictDecisions::PathFor(std::string_view dataFolder, std::string_view jobId) {
    return path::Join(std::string(dataFolder), std::string(jobId) + kExtension);
}

Status CConflictDecisions::Load() {
    // Cleared first, so the list is empty after a failed load as well.
    entries_.clear();
    std::string contents;
    Status s = fs_.ReadFile(path_, &contents);
    // No file means no conflict has been recorded for the job.
    if (s.IsNotFound()) return Status::Ok();
    if (!s.ok()) return s;
    CXMLDocument doc;
    // A file cut short (the parser takes what it has) is damaged, never a
    // shorter list: a conflict in it would be lost.
    if (!doc.Parse(contents) || doc.Root() == nullptr ||
        !EndsWithRootEndTag(contents, doc, doc.Root()))
        return Status::FromErrno(errc::kInvalid);
    std::vector<CXMLElement*> elements;
    doc.FindChildren(doc.Root(), CXMLDocument::kXmlNamespace, "conflict", elements);
    for (const CXMLElement* e : elements) {
        ConflictEntry entry;
        entry.source = std::string(ChildText(doc, e, "source"));
        entry.entry = std::string(ChildText(doc, e, "entry"));
        entry.target = std::string(ChildText(doc, e, "target"));
        entry.source_size = ParseInt64(ChildText(doc, e, "source_size"));
        entry.source_time = ParseTime(ChildText(doc, e, "source_time"));
        entry.target_size = ParseInt64(ChildText(doc, e, "target_size"));
        entry.target_time = ParseTime(ChildText(doc, e, "target_time"));
        entry.folder = ChildText(doc, e, "folder") == "true";
        entry.answer =
            ParseConflictPolicy(ChildText(doc, e, "answer")).value_or(ConflictPolicy::kDefault);
        // A parsed policy that is out of range or kAsk is not an answer, so the entry falls back
        // to kDefault.
        if (!IsAnswer(entry.answer)) entry.answer = ConflictPolicy::kDefault;
        // queued is kept only for an entry that is not Waiting, whatever the file says.
        entry.queued = ChildText(doc, e, "queued") == "true" && !entry.Waiting();
        // An entry without its paths cannot be answered or applied.
        if (entry.source.empty() || entry.target.empty()) continue;
        entries_.push_back(std::move(entry));
    }
    return Status::Ok();
}

Status CConflictDecisions::Save(bool sync) {
    // An empty list leaves no file behind, and a file that is already gone is not an error.
    if (entries_.empty()) {
        Status s = fs_.RemoveFile(path_);
        return s.IsNotFound() ? Status::Ok() : s;
    }
    CXMLDocument doc;
    CXMLElement* root = doc.AddElement(nullptr, {}, {}, "decisions");
    doc.SetRoot(root);
    for (const ConflictEntry& entry : entries_) {
        CXMLElement* e = doc.AddElement(root, {}, {}, "conflict");
        // Empty values are left out of the file; sizes and times always have text, so they are
        // always written.
        auto text = [&](std::string_view name, std::string_view value) {
            if (!value.empty()) doc.AddTextElement(e, {}, {}, name, value);
        };
        text("source", entry.source);
        text("entry", entry.entry);
        text("target", entry.target);
        text("source_size", std::to_string(entry.source_size));
        text("source_time", TimeText(entry.source_time));
        text("target_size", std::to_string(entry.target_size));
        text("target_time", TimeText(entry.target_time));
        if (entry.folder) text("folder", "true");
        text("answer", ConflictPolicyName(entry.answer));
        if (entry.queued) text("queued", "true");
    }
    std::string out;
    if (!doc.Save(out, true)) return Status::FromErrno(errc::kInvalid);
    // Mode 0600 limits the file to its owner; sync is passed on to the write.
    return fs_.WriteFileAtomically(path_, out, 0600, sync);
}

int CConflictDecisions::WaitingCount() const {
    int count = 0;
    for (const ConflictEntry& entry : entries_) count += entry.Waiting() ? 1 : 0;
    return count;
}

ConflictEntry* CConflictDecisions::Find(std::string_view target) {
    for (ConflictEntry& entry : entries_) {
        if (entry.target == target) return &entry;
    }
    return nullptr;
}

Status CConflictDecisions::Add(const ConflictEntry& entry, bool sync) {
    ConflictEntry* listed = Find(entry.target);
    // Met again while still waiting: the first entry stays and nothing is saved.
    if (listed != nullptr && listed->Waiting()) return Status::Ok();
    if (listed != nullptr) {
        // Answered before and met again: the conflict waits anew.
        *listed = entry;
    } else {
        entries_.push_back(entry);
    }
    return Save(sync);
}

bool CConflictDecisions::Answer(std::string_view p, ConflictPolicy answer) {
    if (!IsAnswer(answer)) return false;
    // Trailing slashes are dropped before comparing, so "a/b/" matches a target "a/b".
    const std::string wanted = path::StripTrailingSlashes(std::string(p));
    bool answered = false;
    for (ConflictEntry& entry : entries_) {
        if (!entry.Waiting()) continue;
        // An entry matches by its target, or by its source when it has no entry path. Every
        // waiting match is answered, so one path can answer several entries, and nothing is saved
        // here.
        if (entry.target == wanted || (entry.entry.empty() && entry.source == wanted)) {
            entry.answer = answer;
            answered = true;
        }
    }
    return answered;
}

int CConflictDecisions::AnswerAll(ConflictPolicy answer) {
    // A non-answer changes nothing and returns 0; otherwise the count is the number of entries
    // that were waiting.
    if (!IsAnswer(answer)) return 0;
    int count = 0;
    for (ConflictEntry& entry : entries_) {
        if (!entry.Waiting()) continue;
        entry.answer = answer;
        ++count;
    }
    return count;
}

bool CConflictDecisions::IsAnswer(ConflictPolicy answer) {
    const int32_t index = static_cast<int32_t>(answer);
    // Answers lie from 0 to kConflictPolicyCount - 1, with kAsk excluded.
    return index >= 0 && index < kConflictPolicyCount && answer != ConflictPolicy::kAsk;
}

}  // namespace kv
