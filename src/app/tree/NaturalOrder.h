#pragma once
// CNaturalOrder sorts names as people read them: runs of digits compare by
// their numeric value ("file9" before "file10"), the text between them by
// the collation of the user's locale, ignoring case. It does not depend on
// the collation library supporting a numeric mode. Names that compare equal
// this way are ordered by their bytes, so the order is total and stable.
//
// Keys are made once per name and compared cheaply, for sorting large
// folders. An instance is not thread-safe; make one per thread.

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <optional>
#include <vector>

namespace kv::app {

class CNaturalOrder {
  public:
    class Key {
      public:
        friend class CNaturalOrder;

      private:
        struct Chunk {
            bool number = false;
            QString digits;  // without leading zeros
            std::optional<QCollatorSortKey> text;
        };
        std::vector<Chunk> chunks_;
    };

    CNaturalOrder();

    Key MakeKey(const QString& name) const;
    // Negative, zero or positive as a sorts before, with or after b.
    static int Compare(const Key& a, const Key& b);
    int Compare(const QString& a, const QString& b) const;

  private:
    QCollator collator_;
};

}  // namespace kv::app
