#pragma once
// The command line's answers to the job list's questions: --yes answers
// every question with Yes; without it a question that would be asked is
// recorded and answered No, and the command fails with the question's text.
// Single-threaded.

#include <string>
#include <string_view>

#include "joblist/JobScheduler.h"

namespace kv::cli {

class CCliPrompter final : public IJobPrompter {
  public:
    explicit CCliPrompter(bool yes) : yes_(yes) {}
    bool Confirm(std::string_view question) override {
        if (yes_) return true;
        unanswered_ = std::string(question);
        return false;
    }
    using IJobPrompter::Inform;
    void Inform(std::string_view message) override { message_ = std::string(message); }

    // The question that was refused for want of --yes; empty when none.
    const std::string& Unanswered() const { return unanswered_; }
    const std::string& Message() const { return message_; }

  private:
    bool yes_;
    std::string unanswered_;
    std::string message_;
};

}  // namespace kv::cli
