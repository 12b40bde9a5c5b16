#pragma once
// The wizard's Source page: the job's source paths, and the search filter
// with its history (the setting "Filter": the recent filters, newest first,
// separated by line feeds, at most 10 written back). A Delete job also gets
// the box "Move to the Trash" (USE_TRASH). GUI thread only.

#include <QStringList>

#include "app/dialogs/DialogJobPage.h"

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace kv {
namespace app {

class CDialogJobPageSource : public CDialogJobPage {
    Q_OBJECT
  public:
    static constexpr int kHistoryLimit = 10;

    explicit CDialogJobPageSource(CDialogJob& wizard);

    void initializePage() override;
    bool validatePage() override;

    // The history with `filter` moved (or added) to the front, an equal
    // older entry dropped, cut to kHistoryLimit entries.
    static QStringList UpdatedHistory(const QStringList& history, const QString& filter);

  private:
    QStringList ReadHistory();
    void UpdateEnabling();

    QPlainTextEdit* sources_;
    QCheckBox* useFilter_;
    QComboBox* filter_;
    QCheckBox* useTrash_;  // Delete jobs only
};

}  // namespace app
}  // namespace kv
