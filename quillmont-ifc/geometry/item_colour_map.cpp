#include "quillmont-ifc/geometry/item_colour_map.hpp"

#include <algorithm>

#include "quillmont-ifc/structure/node_filters.hpp"

namespace quillmont::ifc {

std::optional<IfcMeshColours> item_colour_map(const IfcItemCollector& collector,
                                              const IfcStyleTables& tables,
                                              const EntityArena& arena,
                                              std::optional<Rgba> element) {
    IfcMeshColours out;
    const auto& keys = collector.polygon_keys;
    const auto& items = collector.polygon_items;
    for (std::size_t i = 0; i < keys.size() && i < items.size(); ++i) {
        if (!keys[i] || !items[i]) continue;
        if (const auto c = item_colour(tables, arena, *items[i], 0))
            out.items.emplace(*keys[i], style_rgba(*c));
    }
    bool direct = false;
    for (const auto& key : keys) {
        if (!key) continue;
        if (const auto it = tables.item_colours.find(*key); it != tables.item_colours.end()) {
            out.items.insert_or_assign(*key, style_rgba(it->second));
            direct = true;
        }
    }
    if (out.items.empty()) return std::nullopt;
    if (!direct) {
        const Rgba first = out.items.begin()->second;
        const bool uniform = std::all_of(out.items.begin(), out.items.end(),
                                         [&](const auto& e) { return e.second == first; });
        if (uniform) return std::nullopt;
    }
    out.element = element;
    return out;
}

}  // namespace quillmont::ifc
