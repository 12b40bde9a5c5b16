/*
 * Keeps passwords by identifier, the order of last use (recent_) and the last password, all
 * guarded by rwLock_, while lock_ guards only the prompt counters. Public calls take rwLock_
 * themselves; the *Locked forms assume the caller already holds it. A prompting thread holds the
 * writer side for the whole dialog, and threads queued behind it detect the closed dialog through
 * closedDialogs_ and answer from the cache. Serialize and RecentPasswords walk the newest tail of
 * recent_ oldest first, and Deserialize replays lines through RememberLocked, so the text's order
 * becomes the order of use.
 */
#include "crypto/PasswordProvider.h"

#include <algorithm>

#include "crypto/Base64.h"
#include "crypto/Protect.h"

namespace kv {

bool CPasswordProvider::Lookup(std::string_view identifier, std::string* password) {
    std::shared_lock reader(rwLock_);
    const auto it = passwords_.find(std::string(identifier));
    if (it != passwords_.end()) {
        *password = it->second;
    } else if (UseLastAsDefault()) {
        *password = lastPassword_;
    } else {
        password->clear();
    }
    return !password->empty();
}

bool CPasswordProvider::Prompt(std::string_view identifier, std::string* password) {
    return PromptWithParent(nullptr, identifier, password);
}

bool CPasswordProvider::PromptWithParent(void* parent, std::string_view identifier,
                                         std::string* password, std::string_view folder) {
    // Checked before counting this thread as waiting, so a cancelled store leaves *password and
    // the counters untouched.
    if (cancelled_.load()) return false;
    uint64_t dialogsBefore;
    {
        std::lock_guard counters(lock_);
        ++waiting_;
        // Snapshot taken before blocking on the writer lock: if it reads 3 here and 4 once the
        // lock is won, a dialog closed meanwhile.
        dialogsBefore = closedDialogs_;
    }
    // Held for the whole dialog: lookups and other prompts wait for the answer.
    std::unique_lock writer(rwLock_);
    bool passThrough;
    {
        std::lock_guard counters(lock_);
        passThrough = closedDialogs_ != dialogsBefore;
        // This thread returns early and never reaches the decrement below, so it leaves the
        // waiting count here.
        if (passThrough) --waiting_;
    }
    if (passThrough) {
        // A dialog closed while this thread waited: its answer (or its
        // cancel) stands for this thread too.
        const auto it = passwords_.find(std::string(identifier));
        // After a cancel, even an identifier cached earlier yields nothing for the queued threads.
        if (cancelled_.load() || it == passwords_.end()) {
            password->clear();
        } else {
            *password = it->second;
        }
        return !password->empty();
    }

    std::string entered = lastPassword_;
    bool result = false;
    if (AskUser(parent, identifier, folder, &entered)) {
        // A dialog that confirms nothing gives nothing, but is no cancel.
        result = RememberLocked(identifier, entered);
        if (result) {
            *password = entered;
        } else {
            password->clear();
        }
    } else {
        // Every later prompt now fails at once until ResetCancel.
        cancelled_.store(true);
        password->clear();
    }
    {
        std::lock_guard counters(lock_);
        --waiting_;
        // Counted while the writer lock is still held, so each thread blocked on it sees the
        // change when it gets the lock.
        ++closedDialogs_;
    }
    return result;
}

bool CPasswordProvider::Remember(std::string_view identifier, std::string_view password) {
    std::unique_lock writer(rwLock_);
    return RememberLocked(identifier, password);
}

bool CPasswordProvider::RememberLocked(std::string_view identifier, std::string_view password) {
    // An empty password changes neither the map, the order nor the last password.
    if (password.empty()) return false;
    std::string key(identifier);
    // Keeps each identifier once and moves it to the end: remembering a in {a, b, c} gives {b, c,
    // a}.
    const auto old = std::find(recent_.begin(), recent_.end(), key);
    if (old != recent_.end()) recent_.erase(old);
    passwords_.insert_or_assign(key, std::string(password));
    recent_.push_back(std::move(key));
    lastPassword_ = password;
    return true;
}

std::string CPasswordProvider::CachedPasswordLocked(std::string_view identifier) const {
    const auto it = passwords_.find(std::string(identifier));
    return it == passwords_.end() ? std::string() : it->second;
}

std::string CPasswordProvider::Serialize(size_t count, std::string_view secret) const {
    std::shared_lock reader(rwLock_);
    return SerializeLocked(count, secret);
}

std::string CPasswordProvider::SerializeLocked(size_t count, std::string_view secret) const {
    std::string text;
    bool first = true;
    // With 25 identifiers and count 20, the walk starts at index 5; with 3, at index 0.
    const size_t start = recent_.size() > count ? recent_.size() - count : 0;
    for (size_t i = start; i < recent_.size(); ++i) {
        const auto it = passwords_.find(recent_[i]);
        if (it == passwords_.end()) continue;
        const std::optional<std::string> protectedPassword = Protect(it->second, secret);
        // A skipped entry writes no line, and first keeps the text from starting with a line feed.
        if (!protectedPassword) continue;
        if (!first) text += '\n';
        first = false;
        text += Base64Encode(recent_[i]);
        text += '\t';
        text += *protectedPassword;
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> CPasswordProvider::RecentPasswords(
    size_t count) const {
    std::shared_lock reader(rwLock_);
    return RecentPasswordsLocked(count);
}

std::vector<std::pair<std::string, std::string>> CPasswordProvider::RecentPasswordsLocked(
    size_t count) const {
    std::vector<std::pair<std::string, std::string>> result;
    const size_t start = recent_.size() > count ? recent_.size() - count : 0;
    for (size_t i = start; i < recent_.size(); ++i) {
        const auto it = passwords_.find(recent_[i]);
        if (it != passwords_.end()) result.emplace_back(it->first, it->second);
    }
    return result;
}

void CPasswordProvider::Deserialize(std::string_view text, std::string_view secret) {
    std::unique_lock writer(rwLock_);
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        const size_t tab = line.find('\t');
        // Lines with no tab or with a second tab are dropped.
        if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) {
            continue;  // not exactly two fields
        }
        const std::string identifier = Base64Decode(line.substr(0, tab));
        const std::optional<std::string> password = Unprotect(line.substr(tab + 1), secret);
        if (password && !password->empty()) RememberLocked(identifier, *password);
    }
}

int CPasswordProvider::PromptsWaiting() const {
    std::lock_guard counters(lock_);
    return waiting_;
}

}  // namespace kv
