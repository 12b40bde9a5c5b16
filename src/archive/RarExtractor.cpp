/*
 * Extracts a RAR 4 or RAR 5 archive with libarchive. It walks the entry headers in order and hands
 * each entry to a CRarExtractHandler as a hard link, a symbolic link, a folder or a file. File
 * data is streamed in blockSize pieces through WriteData and ended by CloseEntry. A negative code
 * from the handler stops the walk and is returned unchanged. Encrypted entries or headers end the
 * walk with kArchiveFailed before the handler is asked to create anything for them.
 */
#include "archive/RarExtractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

#include "platform/Utf8Locale.h"

namespace kv {

namespace {

// Failure text passed to handler.Failed both for encrypted headers and for a single encrypted
// entry.
constexpr char kEncryptedText[] =
    "encrypted rar entries cannot be extracted (the rar reader cannot decrypt them)";

// Lets unique_ptr free the libarchive reader on every return path of Extract.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The UTF-8 form of the name is preferred, then the locale-converted one, and an empty string when
// libarchive has neither.
std::string EntryName(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    return name ? name : "";
}

// Same preference as EntryName, for link targets.
std::string LinkText(const char* utf8, const char* plain) {
    if (utf8) return utf8;
    return plain ? plain : "";
}

}  // namespace

// The handler sees CloseEntry only after a successful CreateEntry for a file. Every path that
// leaves a file entry half written calls CloseEntry(false, 0, 0) before returning.
int CRarExtractor::Extract(CRarExtractHandler& handler, size_t blockSize) {
    CUtf8Locale utf8;  // libarchive converts names through the thread's locale
    // A null reader from archive_read_new is reported as kCannotOpen, without calling
    // handler.Failed.
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a) return ArchiveCode(ArchiveResult::kCannotOpen);
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    // 65536 is the block size libarchive uses to read the archive file. The blockSize argument
    // only sizes the data buffer below.
    if (archive_read_open_filename(a.get(), path_.c_str(), 65536) != ARCHIVE_OK) {
        handler.Failed("", archive_error_string(a.get()) ? archive_error_string(a.get())
                                                         : "cannot open the archive");
        return ArchiveCode(ArchiveResult::kCannotOpen);
    }
    std::vector<char> buffer(blockSize);
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a.get(), &entry);
        // The end of the headers is the only way the loop returns 0.
        if (rc == ARCHIVE_EOF) return 0;
        // Warnings pass, so only ARCHIVE_FAILED or ARCHIVE_FATAL end the walk here.
        if (rc < ARCHIVE_WARN) {
            const char* why = archive_error_string(a.get());
            std::string reason = why ? why : "damaged archive";
            // A header read failure in an archive known to hold encrypted entries is reported as
            // encryption rather than as damage.
            if (archive_read_has_encrypted_entries(a.get()) > 0) {
                handler.Failed("", kEncryptedText);
                return ArchiveCode(ArchiveResult::kArchiveFailed);
            }
            handler.Failed("", reason);
            return ArchiveCode(ArchiveResult::kReadError);
        }
        // Cancellation is checked after each header is read, before the entry is created.
        if (handler.IsCancelled()) return ArchiveCode(ArchiveResult::kStopped);
        const std::string name = EntryName(entry);
        // This check comes before any handler call for the entry, so nothing of an encrypted entry
        // is created.
        if (archive_entry_is_encrypted(entry)) {
            handler.Failed(name, kEncryptedText);
            return ArchiveCode(ArchiveResult::kArchiveFailed);
        }
        // A missing time is passed as 0, which the handler reads as "none".
        const int64_t time = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
        const uint32_t mode = static_cast<uint32_t>(archive_entry_perm(entry));
        const char* hardUtf8 = archive_entry_hardlink_utf8(entry);
        const char* hard = hardUtf8 ? hardUtf8 : archive_entry_hardlink(entry);
        // Hard links are tested before the file type and carry no data of their own, so the loop
        // goes straight to the next header.
        if (hard) {
            int code = handler.CreateLink(name, hard, true);
            if (code < 0) return code;
            continue;
        }
        const auto type = archive_entry_filetype(entry);
        // A symbolic link's target is passed as text, and no data is read for it.
        if (type == AE_IFLNK) {
            int code = handler.CreateLink(
                name, LinkText(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry)),
                false);
            if (code < 0) return code;
            continue;
        }
        const bool folder = type == AE_IFDIR;
        const int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        int code = handler.CreateEntry(name, folder, size, time, mode);
        // A folder's data is skipped whatever CreateEntry returned, so a negative code for a
        // folder does not end the walk. A file is skipped only on kSkipped.
        if (folder || code == ArchiveCode(ArchiveResult::kSkipped)) {
            if (archive_read_data_skip(a.get()) < ARCHIVE_WARN) {
                handler.Failed(name, "the entry cannot be skipped");
                return ArchiveCode(ArchiveResult::kFailed);
            }
            continue;
        }
        // Any other negative code ends the walk before any data is read.
        if (code < 0) return code;
        for (;;) {
            if (handler.IsCancelled()) {
                // Cancellation between blocks closes the entry as incomplete first.
                handler.CloseEntry(false, 0, 0);
                return ArchiveCode(ArchiveResult::kStopped);
            }
            la_ssize_t got = archive_read_data(a.get(), buffer.data(), buffer.size());
            // 0 means the entry's data is complete.
            if (got == 0) break;
            if (got < 0) {
                const char* why = archive_error_string(a.get());
                handler.CloseEntry(false, 0, 0);
                handler.Failed(name, why ? why : "damaged data");
                return ArchiveCode(ArchiveResult::kBadData);
            }
            code = handler.WriteData(buffer.data(), static_cast<size_t>(got));
            if (code < 0) {
                handler.CloseEntry(false, 0, 0);
                return code;
            }
        }
        // The time and mode are applied only when all data arrived. The handler's code is returned
        // if it is negative.
        code = handler.CloseEntry(true, time, mode);
        if (code < 0) return code;
    }
}

}  // namespace kv
