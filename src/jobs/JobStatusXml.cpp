/*
 * Turns a job status into a "status" element with one child per counter or text, and reads such an
 * element back. Writing leaves out zero numbers and empty texts. Reading takes every field from
 * the child of the same name, so a round trip gives back the values written. Both functions spell
 * the child names out by hand: a counter added to one must be added to the other under the same
 * name, or its value is lost on load.
 */
#include "jobs/JobStatusXml.h"

#include <string>

#include "jobs/ValueText.h"
#include "xml/XmlDocument.h"

namespace kv {

namespace {

// Zero is what an absent child reads back as, so leaving it out loses nothing and keeps files
// short.
void WriteNumber(CXMLDocument& doc, CXMLElement* parent, std::string_view name, int64_t value) {
    if (value != 0) doc.AddTextElement(parent, {}, {}, name, std::to_string(value));
}

void WriteText(CXMLDocument& doc, CXMLElement* parent, std::string_view name,
               const std::string& value) {
    if (!value.empty()) doc.AddTextElement(parent, {}, {}, name, value);
}

// Starts from an empty view, which is what the callers parse when the child is not there.
std::string_view ChildText(const CXMLDocument& doc, const CXMLElement* element,
                           std::string_view name) {
    std::string_view text;
    CXMLDocument::GetTextView(doc.FindChild(element, CXMLDocument::kXmlNamespace, name), text);
    return text;
}

}  // namespace

void WriteStatusElement(CXMLDocument& doc, CXMLElement* parent, const CJobStatus& s) {
    // An all-zero status with empty texts adds no element at all, not an empty "status" element.
    if (s.IsEmpty()) return;
    CXMLElement* e = doc.AddElement(parent, {}, {}, "status");
    // Children are looked up by name when read, so this order shapes the file's layout, not how it
    // is read.
    WriteNumber(doc, e, "files", s.files);
    WriteNumber(doc, e, "folders", s.folders);
    WriteNumber(doc, e, "deleted_files", s.deleted_files);
    WriteNumber(doc, e, "deleted_folders", s.deleted_folders);
    WriteNumber(doc, e, "total", s.total);
    WriteNumber(doc, e, "processed", s.processed);
    WriteNumber(doc, e, "error_files", s.error_files);
    WriteNumber(doc, e, "queued", s.queued);
    // The stored name has always been spelled this way.
    WriteNumber(doc, e, "tranferred_bytes", s.transferred_bytes);
    WriteNumber(doc, e, "skipped_bytes", s.skipped_bytes);
    WriteNumber(doc, e, "total_bytes", s.total_bytes);
    WriteNumber(doc, e, "file_seq", s.file_seq);
    WriteText(doc, e, "last_file", s.last_file);
    WriteText(doc, e, "last_error", s.last_error);
    WriteText(doc, e, "last_zip_file", s.last_zip_file);
    // Verification after copy; absent (0) for jobs that do not verify.
    WriteNumber(doc, e, "verified", s.verified);
    // Conflicts waiting for a decision: only when there are any.
    WriteNumber(doc, e, "decisions_waiting", s.decisions_waiting);
}

void ReadStatusElement(const CXMLDocument& doc, const CXMLElement* e, CJobStatus* s) {
    // Every field is assigned, so a counter missing from the element ends as 0 rather than keeping
    // the value *s held before the call.
    s->files = ParseInt32(ChildText(doc, e, "files"));
    s->folders = ParseInt32(ChildText(doc, e, "folders"));
    s->deleted_files = ParseInt32(ChildText(doc, e, "deleted_files"));
    s->deleted_folders = ParseInt32(ChildText(doc, e, "deleted_folders"));
    s->total = ParseInt32(ChildText(doc, e, "total"));
    s->processed = ParseInt32(ChildText(doc, e, "processed"));
    s->error_files = ParseInt32(ChildText(doc, e, "error_files"));
    s->queued = ParseInt32(ChildText(doc, e, "queued"));
    // Must use the same stored spelling as the writer; changing it on one side only would read
    // every stored transferred byte count as 0.
    s->transferred_bytes = ParseInt64(ChildText(doc, e, "tranferred_bytes"));
    s->skipped_bytes = ParseInt64(ChildText(doc, e, "skipped_bytes"));
    s->total_bytes = ParseInt64(ChildText(doc, e, "total_bytes"));
    s->file_seq = ParseInt32(ChildText(doc, e, "file_seq"));
    // Copied into owned strings, so the status does not depend on the document's storage once the
    // call returns.
    s->last_file = std::string(ChildText(doc, e, "last_file"));
    s->last_error = std::string(ChildText(doc, e, "last_error"));
    s->last_zip_file = std::string(ChildText(doc, e, "last_zip_file"));
    s->verified = ParseInt32(ChildText(doc, e, "verified"));
    // Conflicts waiting for a decision.
    s->decisions_waiting = ParseInt32(ChildText(doc, e, "decisions_waiting"));
}

}  // namespace kv
