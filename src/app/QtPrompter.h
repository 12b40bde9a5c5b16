#pragma once
// CQtPrompter shows the job list's questions (Yes/No) and messages (OK) as
// message boxes over the main window, translated with the English text as
// the key. Tests may answer instead of the user through SetAnswerHook.
// GUI thread only.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "joblist/JobScheduler.h"

namespace kv::app {

class CQtPrompter final : public IJobPrompter {
  public:
    void SetParent(QWidget* parent) { parent_ = parent; }

    bool Confirm(std::string_view question) override;
    void Inform(std::string_view message) override;
    // A refusal of the core, worded in the user's language.
    void Inform(const CJobMessage& message) override;

    // When set, questions and messages go to the hook instead of a message
    // box: it gets the translated text and returns the answer (ignored for
    // messages).
    using AnswerHook = std::function<bool(const QString& text, bool question)>;
    void SetAnswerHook(AnswerHook hook) { hook_ = std::move(hook); }

  private:
    // A message box with an OK button, or the hook.
    void Show(const QString& text);

    QPointer<QWidget> parent_;
    AnswerHook hook_;
};

}  // namespace kv::app
