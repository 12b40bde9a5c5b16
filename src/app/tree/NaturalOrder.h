#pragma once
// CNaturalOrder sorts the names the tree shows in the program's one natural
// order (kv::CompareNaturally: numbers by value, letters without regard to
// case, the same in every locale, bytes deciding the rest), so that the tree
// lists a folder in the order a job works on it.
//
// Keys are made once per name and compared cheaply, for sorting large
// folders. Stateless; thread-safe.

#include <QString>
#include <string>

namespace kv::app {

class CNaturalOrder {
  public:
    class Key {
      public:
        friend class CNaturalOrder;

      private:
        std::string utf8_;
    };

    Key MakeKey(const QString& name) const;
    // Negative, zero or positive as a sorts before, with or after b.
    static int Compare(const Key& a, const Key& b);
    int Compare(const QString& a, const QString& b) const;
};

}  // namespace kv::app
