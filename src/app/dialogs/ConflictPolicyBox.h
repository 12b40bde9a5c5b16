#pragma once
// CConflictPolicyBox is the wizard's "If a file exists:" choice for COPY,
// MOVE and DECOMPRESS: a combo box of the conflict policies with their
// names for people, holding a ConflictPolicy. GUI thread only.

#include <QComboBox>

#include "jobs/ConflictPolicy.h"

namespace kv {
namespace app {

class CConflictPolicyBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CConflictPolicyBox(QWidget* parent);

    void SetPolicy(ConflictPolicy policy);
    ConflictPolicy Policy() const;

    // The name of a policy for people ("Replace if different", ...).
    static QString PolicyText(ConflictPolicy policy);
};

}  // namespace app
}  // namespace kv
