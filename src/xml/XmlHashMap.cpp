#include "xml/XmlHashMap.h"

#include <utility>

namespace kv {

CXMLHashMap::CXMLHashMap() : m_slots(kInitialBuckets) {}

int CXMLHashMap::Find(const CXMLString& key, uint32_t hash) const {
    const size_t count = m_slots.size();
    size_t i = hash % count;
    // The table is never more than half full, so an empty slot ends the probe.
    while (m_slots[i].value >= 0) {
        const Slot& slot = m_slots[i];
        if (slot.hash == hash && slot.key == key) return slot.value;
        if (++i == count) i = 0;
    }
    return -1;
}

void CXMLHashMap::Insert(const CXMLString& key, uint32_t hash, int value) {
    const size_t count = m_slots.size();
    size_t i = hash % count;
    while (m_slots[i].value >= 0) {
        if (++i == count) i = 0;
    }
    m_slots[i] = Slot{key, hash, value};
    ++m_count;
    if (m_count > m_slots.size() / 2) Grow();
}

void CXMLHashMap::Grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t count = m_slots.size();
    for (const Slot& slot : old) {
        if (slot.value < 0) continue;
        size_t i = slot.hash % count;
        while (m_slots[i].value >= 0) {
            if (++i == count) i = 0;
        }
        m_slots[i] = slot;
    }
}

}  // namespace kv
