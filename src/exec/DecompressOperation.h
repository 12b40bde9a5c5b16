#pragma once
// CDecompressOperation carries out DECOMPRESS items: every zip and rar
// archive found is extracted beside itself, or with EXTRACT_ROOT_FOLDER into
// a folder named after it (all parts "A-(1).zip", "A-(2).zip" of a split
// archive into the same folder "A"). Entries go through CExtractTarget, so no
// entry ever changes anything outside the target folder and no entry is left
// half-written under its name. An entry that is refused (one that would
// lead outside) fails alone: the rest of the archive is extracted and the
// archive's item fails with the refusal's reason. A stop request is honoured between entries
// and between blocks; the archive is then extracted again on resume.
// Symbolic links to archives are passed over. Runs on the executor's worker
// thread only.

#include <string>
#include <string_view>

#include "exec/Operation.h"

namespace kv {

class CExtractTarget;

class CDecompressOperation final : public COperation {
  public:
    int FolderFirstStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FolderFinalStep(CJobExecutor& executor, CFileItem& item) override { return 0; }
    int FileStep(CJobExecutor& executor, CFileItem& item, const FileInfo* source) override;
    // Only "zip" and "rar" files, in any letter case.
    bool TakesFile(std::string_view name) const override;

    // The folder an archive extracts into: its own folder, or with a root
    // folder the archive's name without extension and without a "-(n)" part
    // number.
    static std::string TargetFolder(const std::string& archivePath, bool rootFolder);

  private:
    int ExtractZip(CJobExecutor& executor, const std::string& archive, CExtractTarget& target);
    // Removes folder and the folders below it, as far as they are empty.
    static void RemoveEmptyFolders(CJobExecutor& executor, const std::string& folder);
};

}  // namespace kv
