#include "recovery/SectorList.h"

#include <algorithm>
#include <utility>

namespace recovery {

std::vector<std::uint16_t> SectorList::sectors() const {
    std::vector<std::uint16_t> out;
    out.reserve(m_items.size());
    for (const std::int32_t v : m_items) out.push_back(secteurDe(v));
    return out;
}

void SectorList::setCurrent(int index) {
    m_current = index >= 0 && static_cast<std::size_t>(index) < m_items.size() ? index : -1;
}

void SectorList::add(std::span<const std::int32_t> values) { m_items.insert(m_items.end(), values.begin(), values.end()); }

void SectorList::insertBeforeCurrent(std::span<const std::int32_t> values) {
    if (m_current == -1) {
        add(values);
        return;
    }
    m_items.insert(m_items.begin() + m_current, values.begin(), values.end());
    m_current += static_cast<int>(values.size());
}

bool SectorList::moveUp() {
    if (m_current <= 0) return false;
    const auto c = static_cast<std::size_t>(m_current);
    std::swap(m_items[c - 1], m_items[c]);
    --m_current;
    return true;
}

bool SectorList::moveDown() {
    if (m_current == -1 || static_cast<std::size_t>(m_current) + 1 >= m_items.size()) return false;
    const auto c = static_cast<std::size_t>(m_current);
    std::swap(m_items[c], m_items[c + 1]);
    ++m_current;
    return true;
}

bool SectorList::removeCurrent() {
    if (m_current == -1) return false;
    m_items.erase(m_items.begin() + m_current);
    setCurrent(std::min(m_current, static_cast<int>(m_items.size()) - 1));
    return true;
}

void SectorList::clear() {
    m_items.clear();
    m_current = -1;
    m_emptyFile = nullptr;
    m_guessedFile = {};
}

}  // namespace recovery
