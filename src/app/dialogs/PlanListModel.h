#pragma once
// CPlanListModel shows the entries of a job plan in a list view, one row per
// planned change ("+ /path  1.2 MB"), with the change's kind in its tooltip.
// It keeps its own copy of the plan. GUI thread only.

#include <QAbstractListModel>

#include "exec/JobPlan.h"

namespace kv {
namespace app {

class CPlanListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit CPlanListModel(JobPlan plan, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    JobPlan plan_;
};

}  // namespace app
}  // namespace kv
