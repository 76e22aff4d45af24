/*
 * Groups a body's faces into connected pieces with a union-find over face indices, where two faces
 * are joined when trims of both name the same edge. The groups can then be turned into separate
 * bodies by cloning the whole body and replacing its face list, so loop, trim and edge indices
 * stay valid without renumbering.
 */
#include "quillmont-anvilcrest/foundation/lumps.hpp"

#include <unordered_map>

#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

// Follows parents up to the face that is its own parent, pointing visited entries at their
// grandparent on the way so later searches are shorter.
std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

std::vector<std::vector<std::uint64_t>> solid_lumps(const TrimmedBrep& body) {
    const std::size_t n = body.faces.size();
    std::vector<std::uint64_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    std::unordered_map<std::uint64_t, std::uint64_t> first_face;
    for (std::uint64_t f = 0; f < n; ++f) {
        for (const std::uint64_t l : body.faces[f].loops) {
            if (l >= body.loops.size()) throw InternalFault("solid_lumps: loop out of range");
            for (const std::uint64_t t : body.loops[l].trims) {
                if (t >= body.trims.size()) throw InternalFault("solid_lumps: trim out of range");
                const auto& edge = body.trims[t].edge;
                if (!edge) continue;
                // The first face seen on an edge stands for it, and later faces on that edge are
                // joined to that one. Trims without an edge connect nothing.
                const auto [it, fresh] = first_face.emplace(*edge, f);
                if (fresh) continue;
                const std::uint64_t a = find_root(parent, f);
                const std::uint64_t b = find_root(parent, it->second);
                // The smaller root leads, so a set's root is its lowest face.
                if (a < b) {
                    parent[b] = a;
                } else if (b < a) {
                    parent[a] = b;
                }
            }
        }
    }
    std::vector<std::vector<std::uint64_t>> lumps;
    std::unordered_map<std::uint64_t, std::size_t> lump_of_root;
    for (std::uint64_t f = 0; f < n; ++f) {
        const std::uint64_t root = find_root(parent, f);
        // The size is read before the list grows, so a new root gets the index of the lump added
        // next. Scanning faces upwards yields the promised order.
        const auto [it, fresh] = lump_of_root.emplace(root, lumps.size());
        if (fresh) lumps.emplace_back();
        lumps[it->second].push_back(f);
    }
    return lumps;
}

TrimmedBrep body_of_faces(const TrimmedBrep& body, std::span<const std::uint64_t> faces) {
    TrimmedBrep out = trimmed_brep_clone(body);
    out.faces.clear();
    for (const std::uint64_t f : faces) {
        if (f >= body.faces.size()) throw InternalFault("body_of_faces: face out of range");
        out.faces.push_back(body.faces[f]);
    }
    // The cloned bounds belong to the whole body and may be too large for the chosen faces.
    out.bounds.reset();
    return out;
}

std::vector<TrimmedBrep> solids_per_lump(const TrimmedBrep& body) {
    const auto lumps = solid_lumps(body);
    std::vector<TrimmedBrep> out;
    // A body without faces has no lumps but still gives one copy, so the result isn't empty.
    if (lumps.size() <= 1) {
        out.push_back(trimmed_brep_clone(body));
        return out;
    }
    for (const auto& lump : lumps) out.push_back(body_of_faces(body, lump));
    return out;
}

}  // namespace quillmont::anvilcrest
