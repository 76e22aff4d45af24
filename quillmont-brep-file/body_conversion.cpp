#include "quillmont-brep-file/body_conversion.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_set>

#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont-brep-file/wire_conversion.hpp"
#include "quillmont-brep/geometry_transform.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::brep_file {

namespace {

// A shape under one placement: reached again under the same placement it is the same
// instance (a face shared by two shells of a solid), under another a further one.
struct InstanceKey {
    std::size_t shape;
    std::array<std::uint64_t, 12> placement;  // bit patterns of the twelve numbers
    friend bool operator==(const InstanceKey&, const InstanceKey&) = default;
};

struct InstanceHash {
    std::size_t operator()(const InstanceKey& key) const {
        std::array<std::int64_t, 13> words;
        words[0] = static_cast<std::int64_t>(key.shape);
        for (std::size_t i = 0; i < 12; ++i)
            words[i + 1] = static_cast<std::int64_t>(key.placement[i]);
        return detail::hash_words(words);
    }
};

InstanceKey instance_key(std::size_t shape, const Transform& t) {
    const double values[12] = {t.x.x, t.x.y, t.x.z, t.y.x,      t.y.y,      t.y.z,
                               t.z.x, t.z.y, t.z.z, t.origin.x, t.origin.y, t.origin.z};
    InstanceKey key{shape, {}};
    for (std::size_t i = 0; i < 12; ++i) key.placement[i] = std::bit_cast<std::uint64_t>(values[i]);
    return key;
}

struct TraversalEntry {
    Transform placement;
    std::size_t shape;
    bool reversed;
};

// A surface of revolution of a line keeps only the span of the profile that its trims reach.
void shrink_revolution_domain(Surface::Revolution& revolution, const TrimmedBrep& body,
                              const std::vector<std::uint64_t>& loops) {
    auto* line = std::get_if<Curve::Line>(&revolution.profile.kind);
    if (line == nullptr) return;
    double m0 = 0.0, m1 = 0.0;
    bool any = false;
    for (std::uint64_t l : loops) {
        for (std::uint64_t t : body.loops[l].trims) {
            const BrepTrim& trim = body.trims[t];
            const Curve* pcurve = brep_pcurve(body, trim.pcurve);
            if (pcurve == nullptr) continue;
            for (int k = 0; k <= 16; ++k) {
                const Vec3 p = curve_point(*pcurve, trim.t0 + (trim.t1 - trim.t0) * k / 16.0);
                const double m = revolution.swapped != 0 ? p.x : p.y;
                m0 = any ? min_num(m0, m) : m;
                m1 = any ? max_num(m1, m) : m;
                any = true;
            }
        }
    }
    const auto [r0, r1] = revolution.profile_params;
    if (!any || m0 >= m1 || r0 == r1) return;
    const Vec3 start = line->start;
    const Vec3 direction = line->end - line->start;
    const double s0 = (m0 - r0) / (r1 - r0);
    const double s1 = (m1 - r0) / (r1 - r0);
    *line = Curve::Line{start + direction * s0, start + direction * s1};
    revolution.profile_params = {m0, m1};
}

}  // namespace

std::vector<PlacedFace> collect_faces(const BrepDocument& document, std::size_t shape,
                                      bool* budget_exceeded) {
    std::vector<PlacedFace> faces;
    std::vector<bool> reached(document.shapes.size(), false);
    std::unordered_set<InstanceKey, InstanceHash> instances;
    if (budget_exceeded != nullptr) *budget_exceeded = false;
    std::vector<TraversalEntry> stack{{Transform::identity(), shape, false}};
    while (!stack.empty()) {
        const TraversalEntry entry = stack.back();
        stack.pop_back();
        if (entry.shape >= document.shapes.size()) continue;
        if (instances.size() < kMaxShapeInstances) {
            if (!instances.insert(instance_key(entry.shape, entry.placement)).second) continue;
        } else if (reached[entry.shape]) {
            // Past the budget only shapes not met at all are expanded.
            if (budget_exceeded != nullptr) *budget_exceeded = true;
            continue;
        }
        reached[entry.shape] = true;
        const BrepShape& s = document.shapes[entry.shape];
        if (s.kind == ShapeKind::Face) {
            faces.push_back(
                {entry.placement,
                 compose_transforms(entry.placement, reference_location(document, s.location)),
                 entry.shape, entry.reversed});
            continue;
        }
        for (const ShapeRef& ref : s.children) {
            stack.push_back(
                {compose_transforms(entry.placement, reference_location(document, ref.location)),
                 ref.shape, entry.reversed != (ref.orientation == Orientation::Reversed)});
        }
    }
    return faces;
}

std::optional<TrimmedBrep> convert_brep_document(const BrepDocument& document, std::size_t shape) {
    TrimmedBrep body = trimmed_brep_new();
    body.curves_complete = 1;
    bool budget_exceeded = false;
    const std::vector<PlacedFace> collected = collect_faces(document, shape, &budget_exceeded);
    if (budget_exceeded)
        push_name_once(body.skipped_geometry, "shape instances past the expansion budget");
    for (const PlacedFace& placed : collected) {
        if (placed.face >= document.shapes.size()) continue;
        const BrepShape& face = document.shapes[placed.face];
        if (!face.surface || *face.surface >= document.surfaces.size()) continue;
        auto conversion =
            convert_surface_record(document.surfaces[*face.surface], body.skipped_geometry);
        if (!conversion) continue;

        FaceContext context;
        context.surface_index = *face.surface;
        if (is_identity_transform(placed.surface_placement)) {
            context.surface = std::move(conversion->surface);
        } else {
            // Every kind is placed, B-spline and swept surfaces included, keeping its
            // parameters, so the face's parameter curves stay valid.
            const Transform& t = placed.surface_placement;
            auto moved = transform_surface(std::move(conversion->surface), t, transform_mirrors(t));
            if (!moved) {
                push_name_once(body.skipped_geometry, moved.error());
                continue;
            }
            context.surface = std::move(moved->surface);
        }
        context.mirrored = conversion->mirrored;
        context.map = {conversion->u_scale,
                       conversion->mirrored ? -conversion->v_scale : conversion->v_scale,
                       conversion->u_offset};
        context.map_is_identity =
            context.map.u_scale == 1.0 && context.map.v_scale == 1.0 && context.map.u_offset == 0.0;

        std::vector<std::uint64_t> loops;
        std::size_t position = 0;
        for (const ShapeRef& ref : face.children) {
            if (ref.shape >= document.shapes.size() ||
                document.shapes[ref.shape].kind != ShapeKind::Wire) {
                continue;
            }
            const Transform wire_placement =
                compose_transforms(placed.placement, reference_location(document, ref.location));
            auto loop = convert_wire(document, body, context, ref.shape,
                                     ref.orientation == Orientation::Reversed, wire_placement,
                                     position == 0);
            ++position;
            if (loop) loops.push_back(*loop);
        }
        if (loops.empty()) continue;
        if (auto* revolution = std::get_if<Surface::Revolution>(&context.surface.kind)) {
            shrink_revolution_domain(*revolution, body, loops);
        }
        BrepFace out;
        out.surface = body.surfaces.size();
        out.loops = std::move(loops);
        out.reversed = (placed.reversed != conversion->mirrored) ? 1 : 0;
        body.surfaces.emplace_back(std::move(context.surface));
        body.faces.push_back(std::move(out));
    }
    if (body.faces.empty()) return std::nullopt;
    return body;
}

}  // namespace quillmont::brep_file
