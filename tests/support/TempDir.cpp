/*
 * Creates a uniquely named folder under the system temporary folder with mkdtemp and removes the
 * whole tree in the destructor, unless the running googletest test has failed; then the folder
 * stays and its path goes to standard error.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kv::test {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/kestrovane-test-XXXXXX";
    // mkdtemp fills in the trailing XXXXXX of base in place, so base must be writable and end in
    // exactly those six characters.
    char* made = ::mkdtemp(base.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (info != nullptr && info->result()->Failed()) {
        std::fprintf(stderr, "kept temporary folder %s\n", path_.c_str());
        return;
    }
    std::error_code ignored;
    // Make read-only folders removable again before removing the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links to folders are skipped because permissions follows links and would change a folder
        // outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
    return path_ + "/" + relative;
}

}  // namespace kv::test
