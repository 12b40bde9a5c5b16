/*
 * Keys hold the name's UTF-8 bytes and are compared by CompareNaturally. The QString overload
 * builds both keys again on each call.
 */
#include "app/tree/NaturalOrder.h"

#include "text/NaturalOrder.h"

namespace kv::app {

CNaturalOrder::Key CNaturalOrder::MakeKey(const QString& name) const {
    Key key;
    key.utf8_ = name.toStdString();
    return key;
}

int CNaturalOrder::Compare(const Key& a, const Key& b) {
    return CompareNaturally(a.utf8_, b.utf8_);
}

int CNaturalOrder::Compare(const QString& a, const QString& b) const {
    return Compare(MakeKey(a), MakeKey(b));
}

}  // namespace kv::app
