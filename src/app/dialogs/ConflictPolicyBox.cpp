/*
 * Fills a combo box with one item per conflict policy, in enum order. Each item holds the policy's
 * integer value as its data. SetPolicy and Policy convert between that data and ConflictPolicy.
 */
#include "app/dialogs/ConflictPolicyBox.h"

namespace kv {
namespace app {

CConflictPolicyBox::CConflictPolicyBox(QWidget* parent) : QComboBox(parent) {
    setObjectName("onConflict");
    // Each value from 0 up to kConflictPolicyCount - 1 is cast to a policy, so the items cover
    // exactly that range.
    for (int i = 0; i < kConflictPolicyCount; ++i) {
        const auto policy = static_cast<ConflictPolicy>(i);
        addItem(PolicyText(policy), i);
    }
}

QString CConflictPolicyBox::PolicyText(ConflictPolicy policy) {
    switch (policy) {
        case ConflictPolicy::kOverwriteChanged:
            return tr("Replace it unless size and time are equal");
        case ConflictPolicy::kOverwrite:
            return tr("Replace it");
        case ConflictPolicy::kSkip:
            return tr("Keep it (skip the file)");
        case ConflictPolicy::kNewer:
            return tr("Replace it only by a newer file");
        case ConflictPolicy::kKeepBoth:
            return tr("Keep both (the new file gets a free name)");
        case ConflictPolicy::kRenameOld:
            return tr("Rename the existing file, then copy");
        case ConflictPolicy::kAsk:
            return tr("Ask me (the other files go on)");
        // A value that has no text here gets an empty label.
        default:
            return QString();
    }
}

void CConflictPolicyBox::SetPolicy(ConflictPolicy policy) {
    const int index = findData(static_cast<int>(policy));
    // A policy with no item selects the first item instead of leaving the box with no selection.
    setCurrentIndex(index >= 0 ? index : 0);
}

ConflictPolicy CConflictPolicyBox::Policy() const {
    return static_cast<ConflictPolicy>(currentData().toInt());
}

}  // namespace app
}  // namespace kv
