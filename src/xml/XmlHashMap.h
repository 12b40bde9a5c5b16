// CXMLHashMap: the name table's lookup side, mapping byte strings to integer
// values (name indexes). Open addressing with linear probing; the bucket of a
// string is its hash (h = h * 33 + byte, from 0) modulo the bucket count. The
// table starts with 89 buckets and doubles whenever it holds more entries than
// half its buckets, so probes stay short.
//
// The map stores the key by reference: the caller keeps the key bytes alive
// (the document keeps them in its arena).
//
// Thread safety: concurrent Find calls are safe when nobody inserts; Insert
// needs exclusive access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xml/XmlString.h"

namespace kv {

class CXMLHashMap {
  public:
    static constexpr size_t kInitialBuckets = 89;

    CXMLHashMap();

    static uint32_t Hash(const char* bytes, size_t length) {
        uint32_t h = 0;
        for (size_t i = 0; i < length; ++i) h = h * 33 + static_cast<unsigned char>(bytes[i]);
        return h;
    }

    // Value stored for `key`, or -1 when absent. `hash` must be Hash(key).
    int Find(const CXMLString& key, uint32_t hash) const;
    int Find(const CXMLString& key) const { return Find(key, Hash(key.data, key.length)); }

    // Stores `value` for `key`, which must not be present yet.
    void Insert(const CXMLString& key, uint32_t hash, int value);

    size_t Size() const { return count_; }
    size_t BucketCount() const { return slots_.size(); }

  private:
    struct Slot {
        CXMLString key;
        uint32_t hash = 0;
        int value = -1;  // -1: empty slot
    };

    void Grow();

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

}  // namespace kv
