#include "app/tree/NaturalOrder.h"

#include <QLocale>

namespace kv::app {

CNaturalOrder::CNaturalOrder() : collator_(QLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

CNaturalOrder::Key CNaturalOrder::MakeKey(const QString& name) const {
    Key key;
    qsizetype i = 0;
    while (i < name.size()) {
        Key::Chunk chunk;
        qsizetype start = i;
        chunk.number = name.at(i).isDigit() && name.at(i).unicode() < 0x80;
        while (i < name.size() &&
               (name.at(i).isDigit() && name.at(i).unicode() < 0x80) == chunk.number)
            ++i;
        QString run = name.mid(start, i - start);
        if (chunk.number) {
            qsizetype zeros = 0;
            while (zeros + 1 < run.size() && run.at(zeros) == '0') ++zeros;
            chunk.digits = run.mid(zeros);
        } else {
            // Folded here as well: not every collation backend honours the
            // case setting.
            chunk.text = collator_.sortKey(run.toCaseFolded());
        }
        key.chunks_.push_back(std::move(chunk));
    }
    return key;
}

int CNaturalOrder::Compare(const Key& a, const Key& b) {
    size_t n = std::min(a.chunks_.size(), b.chunks_.size());
    for (size_t i = 0; i < n; ++i) {
        const Key::Chunk& x = a.chunks_[i];
        const Key::Chunk& y = b.chunks_[i];
        if (x.number != y.number) return x.number ? -1 : 1;
        int c;
        if (x.number) {
            c = x.digits.size() != y.digits.size() ? (x.digits.size() < y.digits.size() ? -1 : 1)
                                                   : x.digits.compare(y.digits);
        } else {
            c = x.text->compare(*y.text);
        }
        if (c != 0) return c;
    }
    if (a.chunks_.size() == b.chunks_.size()) return 0;
    return a.chunks_.size() < b.chunks_.size() ? -1 : 1;
}

int CNaturalOrder::Compare(const QString& a, const QString& b) const {
    return Compare(MakeKey(a), MakeKey(b));
}

}  // namespace kv::app
