/*
 * Decides whether an element needs colours per polygon and gathers them from its collector. Keyed
 * polygons first take the colour of the item they were converted under, then styles on the faces
 * themselves overwrite those. Items behind unkeyed polygons or mesh vertices are gathered in a
 * second map. The result is none when nothing is coloured, or when one colour covers everything
 * and no face is styled directly.
 */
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
    // emplace keeps the first colour found when several polygons share a key.
    for (std::size_t i = 0; i < keys.size() && i < items.size(); ++i) {
        if (!keys[i] || !items[i]) continue;
        if (const auto c = item_colour(tables, arena, *items[i], 0))
            out.items.emplace(*keys[i], style_rgba(*c));
    }
    bool direct = false;
    for (const auto& key : keys) {
        if (!key) continue;
        if (const auto it = tables.item_colours.find(*key); it != tables.item_colours.end()) {
            // A face's own style must win over the item colour already in the map, hence
            // insert_or_assign.
            out.items.insert_or_assign(*key, style_rgba(it->second));
            direct = true;
        }
    }
    const auto add_item = [&](const std::optional<std::uint64_t>& item) {
        if (!item || out.mesh_items.contains(*item)) return;
        if (const auto c = item_colour(tables, arena, *item, 0))
            out.mesh_items.emplace(*item, style_rgba(*c));
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i >= keys.size() || !keys[i]) add_item(items[i]);
    }
    for (const auto& run : collector.mesh_item_runs) add_item(run.second);
    if (out.items.empty() && out.mesh_items.empty()) return std::nullopt;
    // Two items both red give none, red and blue give the maps. A direct style keeps the maps even
    // if only one colour occurs.
    if (!direct) {
        const Rgba first =
            out.items.empty() ? out.mesh_items.begin()->second : out.items.begin()->second;
        const auto same = [&](const auto& e) { return e.second == first; };
        if (std::all_of(out.items.begin(), out.items.end(), same) &&
            std::all_of(out.mesh_items.begin(), out.mesh_items.end(), same))
            return std::nullopt;
    }
    out.element = element;
    return out;
}

}  // namespace quillmont::ifc
