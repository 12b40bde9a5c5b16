#include "exec/RenameOrderSort.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/Path.h"
#include "rename/PhotoDate.h"

namespace kv {

namespace {

// The key a file is ordered by: two numbers compared in turn (seconds and
// nanoseconds of a time, or the size and 0).
using Key = std::pair<int64_t, int64_t>;

Key KeyOf(IFileSystem& fs, const std::string& path, RenameOrder order) {
    FileInfo info;
    // A file that cannot be looked up (gone meanwhile) sorts first; its own
    // step then reports it.
    if (!fs.Stat(path, &info).ok()) return {INT64_MIN, 0};
    switch (order) {
        case RenameOrder::kSize:
            return {info.size, 0};
        case RenameOrder::kTaken: {
            std::tm taken{};
            if (info.IsRegular() && CPhotoDate::Read(fs, path, &taken))
                return {static_cast<int64_t>(CPhotoDate::Seconds(taken)), 0};
            return {info.mtime.sec, info.mtime.nsec};
        }
        case RenameOrder::kModified:
        case RenameOrder::kName:
            break;
    }
    return {info.mtime.sec, info.mtime.nsec};
}

}  // namespace

bool CRenameOrderSort::Applies(const CJob& job) {
    return job.operation == JobOperation::RENAME &&
           (job.rename_order != RenameOrder::kName || job.HasFlag(RENAME_DESCENDING));
}

void CRenameOrderSort::SortFiles(IFileSystem& fs, const std::string& folder, const CJob& job,
                                 std::vector<DirEntry>* entries) {
    // The places of the files in the listing, and for each its key and its
    // rank in the natural order (the tie-break).
    std::vector<size_t> places;
    for (size_t i = 0; i < entries->size(); ++i) {
        if ((*entries)[i].type != FileType::kDirectory) places.push_back(i);
    }
    if (places.size() < 2) return;
    struct Ranked {
        Key key;
        size_t rank;
    };
    std::vector<Ranked> files;
    files.reserve(places.size());
    const RenameOrder order = job.rename_order;
    for (size_t rank = 0; rank < places.size(); ++rank) {
        Key key{0, 0};  // the name order: the rank alone decides
        if (order != RenameOrder::kName)
            key = KeyOf(fs, path::Join(folder, (*entries)[places[rank]].name), order);
        files.push_back({key, rank});
    }
    const bool descending = job.HasFlag(RENAME_DESCENDING);
    std::sort(files.begin(), files.end(), [descending, order](const Ranked& a, const Ranked& b) {
        if (a.key != b.key) return descending ? b.key < a.key : a.key < b.key;
        // The name order turned around; any other key's ties stay in name order.
        if (order == RenameOrder::kName && descending) return b.rank < a.rank;
        return a.rank < b.rank;
    });
    std::vector<DirEntry> sorted;
    sorted.reserve(files.size());
    for (const Ranked& file : files) sorted.push_back(std::move((*entries)[places[file.rank]]));
    for (size_t i = 0; i < places.size(); ++i) (*entries)[places[i]] = std::move(sorted[i]);
}

}  // namespace kv
