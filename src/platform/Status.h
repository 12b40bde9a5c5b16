#pragma once
// Status is the result of a platform call: success, or the system error code
// (errno) captured right after the call that failed. It is a small value type,
// copied freely; no thread-safety concerns.

#include <string>

namespace kv {

class Status {
  public:
    Status() = default;
    static Status Ok() { return Status(); }
    // Wraps an errno value; 0 means success.
    static Status FromErrno(int code) { return Status(code); }

    bool ok() const { return code_ == 0; }
    int code() const { return code_; }
    bool IsNotFound() const;
    bool IsExists() const;

    // The system's message for the code ("No such file or directory").
    std::string Message() const;

  private:
    explicit Status(int code) : code_(code) {}
    int code_ = 0;
};

// Error codes that the core needs to name without including POSIX headers.
namespace errc {
extern const int kNotFound;      // ENOENT
extern const int kExists;        // EEXIST
extern const int kInvalid;       // EINVAL
extern const int kNotSupported;  // EOPNOTSUPP
extern const int kCrossDevice;   // EXDEV
extern const int kAccessDenied;  // EACCES
extern const int kIo;            // EIO
extern const int kNotDirectory;  // ENOTDIR
extern const int kIsDirectory;   // EISDIR
extern const int kNotEmpty;      // ENOTEMPTY
extern const int kBusy;          // EBUSY
extern const int kNotPermitted;  // EPERM
}  // namespace errc

}  // namespace kv
