#pragma once
// CUtf8Locale switches the calling thread's character-type locale to UTF-8
// for its lifetime, so that libraries which convert names through the
// locale (libarchive) produce UTF-8 whatever the process's locale is. Other
// threads are unaffected. Not thread-safe: create and destroy on one thread.

namespace kv {

class CUtf8Locale {
  public:
    CUtf8Locale();
    ~CUtf8Locale();
    CUtf8Locale(const CUtf8Locale&) = delete;
    CUtf8Locale& operator=(const CUtf8Locale&) = delete;

  private:
    void* locale_ = nullptr;    // locale_t made for this object
    void* previous_ = nullptr;  // locale_t in use before
};

}  // namespace kv
