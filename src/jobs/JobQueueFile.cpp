/*
 * Reads and writes a job's work queue as XML, made of a status element and an items list. It works
 * together with the journal that records the steps finished since the last save. Load parses the
 * file, keeps every valid item marked as loaded, and then replays the journal over the items and
 * status. A journal that cannot be read fails the load. Save writes the whole queue atomically and
 * only then deletes the journal, because the new file already holds every step the journal
 * recorded.
 */
#include "jobs/JobQueueFile.h"

#include <string>

#include "jobs/JobFile.h"
#include "jobs/JobJournal.h"
#include "jobs/JobStatusXml.h"
#include "jobs/ValueText.h"
#include "platform/Path.h"
#include "xml/XmlDocument.h"

namespace kv {

namespace {

// Name indexes of the item fields, resolved once per document.
struct ItemNames {
    // Each field name is resolved once to the document's name index. The loop in ReadItem then
    // compares integers instead of strings for every child.
    explicit ItemNames(const CXMLDocument& doc)
        : id(doc.FindName("id")),
          parent(doc.FindName("parent")),
          source(doc.FindName("source")),
          target(doc.FindName("target")),
          state(doc.FindName("state")),
          operation(doc.FindName("operation")),
          bytes(doc.FindName("bytes")),
          total(doc.FindName("total")),
          files(doc.FindName("files")),
          folders(doc.FindName("folders")),
          sequence(doc.FindName("sequence")),
          flags(doc.FindName("flags")) {}
    int id, parent, source, target, state, operation, bytes, total, files, folders, sequence, flags;
};

// Reads one "item"; false when a required field is missing or invalid.
bool ReadItem(const CXMLElement* element, const ItemNames& names, int ns, CFileItem* item) {
    // These four fields are required. Each of them takes the first child of its name, and later
    // duplicates are skipped.
    bool haveId = false, haveSource = false, haveState = false, haveOperation = false;
    for (const CXMLElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextElement()) {
        // Children in another namespace are ignored, even when their local name matches.
        if (child->Namespace() != ns) continue;
        const int name = child->LocalName();
        std::string_view text;
        const bool hasText = CXMLDocument::GetTextView(child, text);
        // The first child of a name counts, as a lookup by name would find it.
        if (name == names.id) {
            if (haveId) continue;
            // A required field without text rejects the whole item.
            if (!hasText) return false;
            item->id = ParseInt32(text);
            haveId = true;
        } else if (name == names.source) {
            if (haveSource) continue;
            if (!hasText) return false;
            item->source.assign(text);
            haveSource = true;
        } else if (name == names.state) {
            if (haveState) continue;
            auto state = ParseQueueItemState(text);
            // The state text is parsed before hasText is checked, but the item is rejected if
            // either fails.
            if (!hasText || !state) return false;
            item->state = *state;
            haveState = true;
        } else if (name == names.operation) {
            if (haveOperation) continue;
            auto operation = ParseOperation(text);
            if (!hasText || !operation) return false;
            item->operation = *operation;
            haveOperation = true;
        } else if (name == names.parent) {
            // Optional fields are assigned from every child of their name, so the last such child
            // counts. They are parsed even when the child has no text.
            item->parent = ParseInt32(text);
        } else if (name == names.target) {
            item->target.assign(text);
        } else if (name == names.bytes) {
            item->bytes = ParseInt64(text);
        } else if (name == names.total) {
            item->total = ParseInt64(text);
        } else if (name == names.files) {
            item->files = ParseInt32(text);
        } else if (name == names.folders) {
            item->folders = ParseInt32(text);
        } else if (name == names.sequence) {
            item->sequence = ParseInt32(text);
        } else if (name == names.flags) {
            item->flags = ParseInt32(text);
        }
    }
    // The caller drops an item for which this returns false and goes on with the rest.
    return haveId && haveSource && haveState && haveOperation;
}

}  // namespace

// For example, ("/var/kv", "job7") gives "/var/kv/job7.xml", beside which CJobJournal::PathFor
// places "job7.journal".
std::string CJobQueueFile::PathFor(const std::string& dataFolder, const std::string& jobId) {
    return path::Join(dataFolder, jobId + ".xml");
}

// The queue is emptied first, so every outcome starts from an empty item list and a default
// status, kMissing included.
QueueFileLoad CJobQueueFile::Load(CJobQueue* queue) const {
    queue->status = CJobStatus();
    queue->items.clear();
    // Resets the queue again, because a status or items may already have been read by the time a
    // later step fails.
    auto failed = [&](std::string error) {
        queue->status = CJobStatus();
        queue->items.clear();
        return QueueFileLoad{QueueFileLoad::Outcome::kFailed, std::move(error)};
    };
    std::string contents;
    Status s = fs_.ReadFile(path_, &contents);
    // A missing file is its own outcome, with no error text. A read error of any other kind fails
    // the load.
    if (s.IsNotFound()) return QueueFileLoad{QueueFileLoad::Outcome::kMissing, {}};
    if (!s.ok()) return failed(ErrorText(s, path_));
    // A queue file that is cut off or cannot be parsed would resume a
    // partial queue and report the job finished with
    // most of its work undone: it is set aside instead, and the job fails.
    auto damaged = [&]() {
        // The damaged file is moved aside under a name carrying a UTC stamp. When no name comes
        // back, the message leaves out the "kept as" clause.
        const std::string aside = SetAsideUnreadableFile(fs_, path_, UtcStamp());
        return failed("The work queue " + path_ + " of the job could not be read" +
                      (aside.empty() ? std::string() : "; it was kept as " + aside) +
                      ". Restart the job to run it again from the beginning.");
    };
    // An empty file counts as damaged, not as missing.
    if (contents.empty()) return damaged();
    CXMLDocument doc;
    if (!doc.Parse(contents)) return damaged();
    const CXMLElement* root = doc.Root();
    const CXMLElement* items =
        root ? doc.FindChild(root, CXMLDocument::kXmlNamespace, "items") : nullptr;
    // Text that parses but does not end with the root's end tag counts as cut off.
    if (root == nullptr || items == nullptr || !EndsWithRootEndTag(contents, doc, root))
        return damaged();
    CJobStatus& status = queue->status;
    // The status element is optional. Without it, the status keeps its defaults, and the journal
    // may still update it.
    if (const CXMLElement* e = doc.FindChild(root, CXMLDocument::kXmlNamespace, "status"))
        ReadStatusElement(doc, e, &status);

    const int ns = doc.FindName(CXMLDocument::kXmlNamespace);
    const int itemName = doc.FindName("item");
    const ItemNames names(doc);
    for (const CXMLElement* e = items->FirstChildElement(); e != nullptr; e = e->NextElement()) {
        if (e->Namespace() != ns || e->LocalName() != itemName) continue;
        CFileItem item;
        // An item that fails ReadItem is dropped without failing the load.
        if (!ReadItem(e, names, ns, &item)) continue;
        // A run may already have done the work of a loaded item before it
        // was killed; the executor checks for that.
        item.loaded = true;
        queue->items.push_back(std::move(item));
    }
    // The steps finished after the file was written. A journal that cannot
    // be read fails the load: going on without it would redo its steps.
    Status journalError;
    std::string journalPath;
    // The number of steps applied is not used here. Only the error decides the outcome.
    CJobJournal::Replay(fs_, path_, &queue->items, &status, &journalError, &journalPath);
    if (!journalError.ok()) {
        QueueFileLoad load = failed(ErrorText(journalError, journalPath));
        // failed has reset the status, so the counters read from the file and the journal are
        // gone, and the caller is told so.
        load.countersLost = true;
        return load;
    }
    return QueueFileLoad{QueueFileLoad::Outcome::kLoaded, {}};
}

// durable is passed through to WriteFileAtomically.
bool CJobQueueFile::Save(const CJobStatus& status, const std::list<CFileItem>& queue,
                         bool durable) const {
    CXMLDocument doc;
    CXMLElement* root = doc.AddElement(nullptr, {}, {}, "queue");
    doc.SetRoot(root);
    WriteStatusElement(doc, root, status);
    CXMLElement* items = doc.AddElement(root, {}, {}, "items");
    std::string number;
    auto addNumber = [&](CXMLElement* parent, std::string_view name, int64_t value) {
        // Zero values are left out. Reading the file back leaves such a field as a fresh CFileItem
        // holds it.
        if (value == 0) return;
        number = std::to_string(value);
        doc.AddTextElement(parent, {}, {}, name, number);
    };
    for (const CFileItem& item : queue) {
        CXMLElement* e = doc.AddElement(items, {}, {}, "item");
        // The id is always written, even when it is zero, because Load rejects an item without
        // one.
        doc.AddTextElement(e, {}, {}, "id", std::to_string(item.id));
        addNumber(e, "parent", item.parent);
        // Whole paths, also for a child that waits with its name only.
        const std::string target = item.TargetPath();
        doc.AddTextElement(e, {}, {}, "source", item.SourcePath());
        doc.AddTextElement(e, {}, {}, "state", QueueItemStateName(item.state));
        doc.AddTextElement(e, {}, {}, "operation", OperationName(item.operation));
        // An empty target is left out, and Load then keeps the item's default target.
        if (!target.empty()) doc.AddTextElement(e, {}, {}, "target", target);
        addNumber(e, "bytes", item.bytes);
        addNumber(e, "total", item.total);
        addNumber(e, "files", item.files);
        addNumber(e, "folders", item.folders);
        addNumber(e, "sequence", item.sequence);
        addNumber(e, "flags", item.flags);
    }
    std::string text;
    if (!doc.Save(text, true)) return false;

    // The data folder is created first, so the first save of a new job can succeed.
    Status s = fs_.CreateDirectories(path::Parent(path_));
    if (s.ok()) s = fs_.WriteFileAtomically(path_, text, 0600, durable);
    if (!s.ok()) return false;
    // The file now holds every step the journal recorded.
    fs_.RemoveFile(CJobJournal::PathFor(path_));
    return true;
}

}  // namespace kv
