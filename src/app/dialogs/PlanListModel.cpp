/*
 * Serves a copy of a job plan to a flat list view. rowCount gives one row per plan entry, and data
 * gives each row the entry line the plan summary panel shows, with a tooltip naming the entry's
 * kind.
 */
#include "app/dialogs/PlanListModel.h"

#include "app/dialogs/PlanSummaryPanel.h"

namespace kv {
namespace app {

CPlanListModel::CPlanListModel(JobPlan plan, QObject* parent)
    : QAbstractListModel(parent), plan_(std::move(plan)) {}

int CPlanListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would mean a child level, and a flat list has none.
    return parent.isValid() ? 0 : static_cast<int>(plan_.entries.size());
}

QVariant CPlanListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        index.row() >= static_cast<int>(plan_.entries.size()))
        return {};
    const PlanEntry& entry = plan_.entries[static_cast<size_t>(index.row())];
    // The display text comes from CPlanSummaryPanel::EntryText, so this list and the panel's
    // Delete preview word entries the same way.
    if (role == Qt::DisplayRole) return CPlanSummaryPanel::EntryText(entry);
    if (role == Qt::ToolTipRole) {
        switch (entry.kind) {
            case PlanKind::kNew:
                return tr("New");
            case PlanKind::kReplaced:
                return tr("Replaced");
            case PlanKind::kKept:
                return tr("Kept: the same size and time");
            case PlanKind::kDeleted:
                return tr("Deleted");
            case PlanKind::kMoved:
                return tr("Moved");
            case PlanKind::kConflict:
                return tr("Left alone: differs from the source");
            case PlanKind::kFailed:
                // A failing entry's tooltip is its error text rather than a kind name.
                return QString::fromStdString(entry.error);
        }
    }
    // Other roles, and kinds the switch does not list, give an empty QVariant.
    return {};
}

}  // namespace app
}  // namespace kv
