#pragma once
// A temporary folder for one test, removed afterwards unless the test failed
// (then its path is printed so the files can be looked at).

#include <string>

namespace kv::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const;

  private:
    std::string path_;
};

}  // namespace kv::test
