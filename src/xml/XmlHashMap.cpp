/*
 * Implements the name table's open-addressed lookup. Find, Insert and Grow all start at hash
 * modulo the bucket count and step one slot forward, wrapping to 0, until a slot with a negative
 * value ends the probe. Insert grows the table once the entry count passes half the buckets, so
 * every probe meets an empty slot.
 */
#include "xml/XmlHashMap.h"

#include <utility>

namespace kv {

CXMLHashMap::CXMLHashMap() : slots_(kInitialBuckets) {}

int CXMLHashMap::Find(const CXMLString& key, uint32_t hash) const {
    const size_t count = slots_.size();
    size_t i = hash % count;
    // The table is never more than half full, so an empty slot ends the probe.
    while (slots_[i].value >= 0) {
        const Slot& slot = slots_[i];
        // Comparing the stored hash first avoids most key comparisons on colliding slots.
        if (slot.hash == hash && slot.key == key) return slot.value;
        if (++i == count) i = 0;
    }
    return -1;
}

void CXMLHashMap::Insert(const CXMLString& key, uint32_t hash, int value) {
    const size_t count = slots_.size();
    size_t i = hash % count;
    while (slots_[i].value >= 0) {
        if (++i == count) i = 0;
    }
    slots_[i] = Slot{key, hash, value};
    ++count_;
    if (count_ > slots_.size() / 2) Grow();
}

void CXMLHashMap::Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t count = slots_.size();
    for (const Slot& slot : old) {
        if (slot.value < 0) continue;
        size_t i = slot.hash % count;
        while (slots_[i].value >= 0) {
            if (++i == count) i = 0;
        }
        slots_[i] = slot;
    }
}

}  // namespace kv
