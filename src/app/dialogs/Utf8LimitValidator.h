#pragma once
// A line-edit validator that refuses text longer than a number of UTF-8
// bytes: a limit that the encoded form must keep, which a character count
// cannot express. Used on the GUI thread by the widget that owns it.

#include <QValidator>

namespace kv {
namespace app {

class CUtf8LimitValidator : public QValidator {
    Q_OBJECT
  public:
    CUtf8LimitValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}

    State validate(QString& input, int& pos) const override {
        return input.toUtf8().size() <= maxBytes_ ? Acceptable : Invalid;
    }

  private:
    int maxBytes_;
};

}  // namespace app
}  // namespace kv
