#pragma once
// The base of the job wizard's pages: the program's picture beside the
// page's own controls, the wizard's caption as title, and access to the
// wizard and its job. A page loads its controls from the job in
// initializePage and stores them in validatePage (false keeps the user on
// the page), after the job option check has passed over a copy of the job
// with the page's values (Accepts). GUI thread only.

#include <QWizardPage>

class QVBoxLayout;

namespace kv {
class CJob;
}

namespace kv {
namespace app {

class CDialogJob;

class CDialogJobPage : public QWizardPage {
    Q_OBJECT
  public:
    // `name` is the page's own heading ("Source", "Rename Options", ...).
    CDialogJobPage(CDialogJob& wizard, const QString& name);

    CDialogJob& Wizard() { return wizard_; }
    CJob& Job();

    // Going back keeps what the page shows; the job keeps what was stored.
    void cleanupPage() override {}

  protected:
    // The layout that the page's controls go into, right of the picture.
    QVBoxLayout* Body() { return body_; }

    // Runs the job option check's `parts` (JobOptionParts) over `job`, a
    // copy of the wizard's job holding the page's values. A refusal is shown
    // to the user and answers false: the page then stores nothing.
    bool Accepts(const CJob& job, unsigned parts);

  private:
    CDialogJob& wizard_;
    QVBoxLayout* body_;
};

}  // namespace app
}  // namespace kv
