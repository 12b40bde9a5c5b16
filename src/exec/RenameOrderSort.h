#pragma once
// CRenameOrderSort puts the files of one folder into the order in which a
// RENAME job numbers them, when the job asks for another order than the
// natural name order the executor lists every folder in: modification
// time, size or date taken (CPhotoDate; files without one by their
// modification time), ascending or descending. Files with equal keys keep
// the natural name order, in both directions, so the order is total and the
// same in a preview and in the run. Sub-folders keep their places.
//
// Each file is looked up once (and, for the date taken, the head of a JPEG
// read), so only jobs that ask for such an order pay for it.
//
// Static functions; thread-safe as far as the file system given is.

#include <string>
#include <vector>

#include "jobs/Job.h"
#include "platform/FileSystem.h"

namespace kv {

class CRenameOrderSort {
  public:
    // The job numbers its files in another order than by name ascending.
    static bool Applies(const CJob& job);

    // entries: the listing of folder in natural name order; the files among
    // them are reordered within the places files hold.
    static void SortFiles(IFileSystem& fs, const std::string& folder, const CJob& job,
                          std::vector<DirEntry>* entries);
};

}  // namespace kv
