/*
 * Reads and sets colours on solids and carries them from an operation's inputs to its result. A
 * face or edge without an entry of its own is read as having the solid's colour, and the setters
 * return a new solid with the change. Where face indices still correspond, colours are copied by
 * index; otherwise the result is matched to the inputs by geometry. For faces, all bodies are
 * tessellated at one tolerance and each result face's largest triangles vote on the input face
 * they lie on; edges are matched by one point each.
 */
#include "quillmont-anvilcrest-abi/colour.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {

namespace colour_detail {

// One counter per thread, so colour_samples_taken reports only the sampling done on the calling
// thread.
thread_local std::uint64_t samples_taken = 0;

// Face normals within 15 degrees of each other (either sense) may be the same surface.
constexpr double kNormalAgreement = 0.966;

bool rgb_in_range(double r, double g, double b) {
    return colour_in_range(r) && colour_in_range(g) && colour_in_range(b);
}

bool any_set(const std::vector<std::optional<Rgb>>& list) {
    return std::any_of(list.begin(), list.end(), [](const auto& c) { return c.has_value(); });
}

bool any_face_colour(const AbiSolid& s) {
    return s.colour || any_set(s.face_colours);
}

bool any_edge_colour(const AbiSolid& s) {
    return s.edge_colour || any_set(s.edge_colours);
}

// An all-unset list is stored empty, so that "no colour" has one form.
void store(std::vector<std::optional<Rgb>>& list, std::vector<std::optional<Rgb>> entries) {
    if (any_set(entries)) {
        list = std::move(entries);
    } else {
        list.clear();
    }
}

// An index past the end reads as unset, which is what lets store() drop a list with nothing in it.
std::optional<Rgb> entry(const std::vector<std::optional<Rgb>>& list, std::size_t i) {
    return i < list.size() ? list[i] : std::nullopt;
}

// The chord tolerance the solids are tessellated at for matching, a fixed share of the model's
// size, and the slack within which a point lies on another mesh: room for the chords of both.
struct Matching {
    double tol;
    double slack;
};

Matching matching_of(double size) {
    // A model of size 100 gets tol 0.02 and slack 0.08. Size 0 falls to the floor of 1e-9, and so
    // does NaN, because fmax then returns its other argument.
    const double tol = std::fmax(2e-4 * std::fmax(size, 0.0), 1e-9);
    return {tol, 4.0 * tol};
}

// A cheap test ahead of the triangle distances: a point outside the box by more than slack is also
// farther than slack from the triangles in it. A face without triangles keeps its inverted
// infinite box and holds no point.
bool box_holds(const FaceSample& face, const Vec3& p, double slack) {
    return p.x >= face.box_min.x - slack && p.x <= face.box_max.x + slack &&
           p.y >= face.box_min.y - slack && p.y <= face.box_max.y + slack &&
           p.z >= face.box_min.z - slack && p.z <= face.box_max.z + slack;
}

// The defaulted equality lets vote() count equal matches; two unset optionals also compare equal.
struct Match {
    std::size_t input = 0;
    std::size_t face = 0;
    friend bool operator==(const Match&, const Match&) = default;
};

// The input face under the probe: the first input with a triangle within slack that faces the
// same way, and in it the face of the nearest such triangle.
std::optional<Match> match_probe(const SampleTriangle& probe,
                                 const std::vector<std::vector<FaceSample>>& inputs, double slack) {
    const Vec3 p = (probe.a + probe.b + probe.c) / 3.0;
    // Input order outranks distance: with slack 0.08, a hit at 0.07 in input 0 is returned even if
    // input 1 has one at distance 0.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        std::optional<Match> best;
        double best_d = 0.0;
        for (std::size_t j = 0; j < inputs[k].size(); ++j) {
            const FaceSample& face = inputs[k][j];
            if (!box_holds(face, p, slack)) continue;
            for (const SampleTriangle& t : face.triangles) {
                // The absolute value lets a face match when its normal points the opposite way in
                // the result, where the dot product is near -1.
                if (std::abs(dot(probe.normal, t.normal)) < kNormalAgreement) continue;
                const double d = point_triangle_distance(p, t.a, t.b, t.c).distance;
                // The strict comparison keeps the earlier face when two are equally near. A NaN
                // distance fails the slack test and is passed over.
                if (d <= slack && (!best || d < best_d)) {
                    best = Match{k, j};
                    best_d = d;
                }
            }
        }
        if (best) return best;
    }
    return std::nullopt;
}

// The match most probes agree on; a match beats no match on equal counts, and otherwise the
// later probe wins a tie.
std::optional<Match> vote(const std::vector<std::optional<Match>>& matches) {
    // For matches A, B and none, each counts 1: B replaces A as the later one, none cannot replace
    // B, and B wins. For A, none and none, the count of 2 decides and the face stays unmatched.
    std::size_t winner = 0;
    std::size_t winner_count = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const auto count =
            static_cast<std::size_t>(std::count(matches.begin(), matches.end(), matches[i]));
        const bool beaten =
            count > winner_count || (count == winner_count && (matches[i] || !matches[winner]));
        if (i == 0 || beaten) {
            winner = i;
            winner_count = count;
        }
    }
    return matches.empty() ? std::nullopt : matches[winner];
}

std::optional<Rgb> face_colour(const SampleTriangle* const* probes, std::size_t count,
                               const std::vector<std::vector<FaceSample>>& samples,
                               const std::vector<const AbiSolid*>& inputs, double slack) {
    std::vector<std::optional<Match>> matches;
    matches.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        matches.push_back(match_probe(*probes[i], samples, slack));
    const std::optional<Match> won = vote(matches);
    if (!won) return std::nullopt;
    const AbiSolid& source = *inputs[won->input];
    if (auto own = entry(source.face_colours, won->face)) return own;
    // The first input's solid colour is already the result's.
    return won->input > 0 ? source.colour : std::nullopt;
}

}  // namespace colour_detail

using namespace colour_detail;

AbiResult<std::optional<Rgb>> abi_colour(const AbiSolid& solid, std::int32_t face) {
    if (face == -1) return solid.colour;
    // Only -1 means the whole solid. Other negative values become huge in the cast, -2 turning
    // into 4294967294, and so fail the range test below.
    const auto index = static_cast<std::uint32_t>(face);
    const std::size_t n = solid.body->faces.size();
    if (index >= n)
        return abi_error(fmt::format("colour: face {} is not one of the solid's {}", index, n));
    if (auto own = entry(solid.face_colours, index)) return own;
    return solid.colour;
}

AbiResult<AbiSolid> abi_coloured(const AbiSolid& solid, std::int32_t face, double r, double g,
                                 double b) {
    if (!rgb_in_range(r, g, b)) return abi_error("coloured: r, g and b must be in 0..1");
    AbiSolid out = share_solid(solid);
    if (face == -1) {
        out.colour = Rgb{r, g, b};
        return out;
    }
    const auto index = static_cast<std::uint32_t>(face);
    const std::size_t n = solid.body->faces.size();
    if (index >= n)
        return abi_error(fmt::format("coloured: face {} is not one of the solid's {}", index, n));
    // Stretches the list to one entry per face, keeping those already set and leaving new ones
    // unset, so the write below is in range.
    out.face_colours.resize(n);
    out.face_colours[index] = Rgb{r, g, b};
    return out;
}

AbiResult<std::optional<Rgb>> abi_edge_colour(AbiSolid& solid, std::uint32_t edge) {
    const std::size_t n = init_edge_list(solid).size();
    if (edge >= n)
        return abi_error(fmt::format("edge_colour: edge {} is not one of the solid's {}", edge, n));
    if (auto own = entry(solid.edge_colours, edge)) return own;
    return solid.edge_colour;
}

AbiResult<AbiSolid> abi_edges_coloured(AbiSolid& solid, const std::uint32_t* edges,
                                       std::size_t count, double r, double g, double b) {
    if (!rgb_in_range(r, g, b)) return abi_error("edges_coloured: r, g and b must be in 0..1");
    const std::size_t n = init_edge_list(solid).size();
    AbiSolid out = share_solid(solid);
    // A null array means the solid-wide edge colour, and count is then not looked at. Edges with
    // an entry of their own keep it.
    if (edges == nullptr) {
        out.edge_colour = Rgb{r, g, b};
        return out;
    }
    out.edge_colours.resize(n);
    for (std::size_t i = 0; i < count; ++i) {
        // A bad index after good ones discards the partly coloured copy, so the caller gets the
        // full change or none.
        if (edges[i] >= n) {
            return abi_error(
                fmt::format("edges_coloured: edge {} is not one of the solid's {}", edges[i], n));
        }
        out.edge_colours[edges[i]] = Rgb{r, g, b};
    }
    return out;
}

// Copies entries by index, with an equal face count as the only test, so the caller must know that
// the face order is unchanged. If the counts differ, the colours already in the result stay and
// just the name is carried.
void carry_colours_same_faces(AbiSolid& result, const AbiSolid& input) {
    if (result.body && input.body && result.body->faces.size() == input.body->faces.size()) {
        result.colour = input.colour;
        result.edge_colour = input.edge_colour;
        result.face_colours = input.face_colours;
        result.edge_colours = input.edge_colours;
    }
    result.name = input.name;
}

// kept[i] is the input face that became result face i. With kept = {0, 2, 5}, result face 1 takes
// the entry of input face 2.
void carry_colours_kept_faces(AbiSolid& result, const AbiSolid& input,
                              std::span<const std::uint64_t> kept) {
    result.name = input.name;
    result.colour = input.colour;
    std::vector<std::optional<Rgb>> faces;
    faces.reserve(kept.size());
    for (const std::uint64_t f : kept) faces.push_back(entry(input.face_colours, f));
    store(result.face_colours, std::move(faces));
    // Edges have no such index map and are matched by position, which is skipped when there is no
    // edge colour to carry.
    if (!any_edge_colour(input)) return;
    const double size = std::fmax(model_size(*result.body), model_size(*input.body));
    carry_edge_colours(result, {&input}, matching_of(size).slack);
}

void carry_colours(AbiSolid& result, const std::vector<const AbiSolid*>& inputs) {
    // A single input passes on its name; with several the result has none.
    result.name = inputs.size() == 1 ? inputs.front()->name : nullptr;
    const bool faces = std::any_of(inputs.begin(), inputs.end(),
                                   [](const AbiSolid* s) { return any_face_colour(*s); });
    const bool edges = std::any_of(inputs.begin(), inputs.end(),
                                   [](const AbiSolid* s) { return any_edge_colour(*s); });
    // Leaves before any meshing when there is nothing to carry. Past this line inputs cannot be
    // empty, which the front() calls rely on.
    if (!faces && !edges) return;
    double size = model_size(*result.body);
    // The largest model sets the tolerance, so that the result and the inputs are all meshed alike
    // and one slack fits them.
    for (const AbiSolid* s : inputs) size = std::fmax(size, model_size(*s->body));
    const Matching m = matching_of(size);
    // Edges come before the next test, because an input may have edge colours and no face colours.
    carry_edge_colours(result, inputs, m.slack);
    if (!faces) return;
    result.colour = inputs.front()->colour;

    std::vector<std::vector<FaceSample>> samples;
    samples.reserve(inputs.size());
    for (const AbiSolid* s : inputs) samples.push_back(sample_faces_for_colours(*s->body, m.tol));
    // The pointers collected in order point into this vector, so it must not change during the
    // loop.
    const std::vector<FaceSample> made = sample_faces_for_colours(*result.body, m.tol);

    std::vector<std::optional<Rgb>> colours;
    colours.reserve(made.size());
    std::vector<const SampleTriangle*> order;
    for (const FaceSample& face : made) {
        order.clear();
        for (const SampleTriangle& t : face.triangles) order.push_back(&t);
        // A face of two triangles has two votes. One without triangles has none and gets an unset
        // entry, which keeps the list in step with the face numbers.
        const std::size_t count = std::min<std::size_t>(3, order.size());
        // The largest triangles decide: they sit well inside the face, away from its rim.
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                          order.end(), [](const SampleTriangle* x, const SampleTriangle* y) {
                              // Equal areas keep tessellation order; a NaN area comes last.
                              const double ax = std::isnan(x->area) ? -1.0 : x->area;
                              const double ay = std::isnan(y->area) ? -1.0 : y->area;
                              // Comparing addresses gives tessellation order, as a face's
                              // triangles lie in one vector. Areas 5, NaN, 5, 2 rank as the first
                              // 5, the second 5, 2, NaN. A raw NaN would break the consistent
                              // ordering that the sort requires.
                              return ax > ay || (ax == ay && x < y);
                          });
        colours.push_back(count == 0 ? std::nullopt
                                     : face_colour(order.data(), count, samples, inputs, m.slack));
    }
    store(result.face_colours, std::move(colours));
}

void carry_edge_colours(AbiSolid& result, const std::vector<const AbiSolid*>& inputs,
                        double slack) {
    if (std::none_of(inputs.begin(), inputs.end(),
                     [](const AbiSolid* s) { return any_edge_colour(*s); }))
        return;
    // The first input's edge colour becomes the result's default, so a hit on set 0 below adds
    // nothing for an edge without its own entry.
    result.edge_colour = inputs.front()->edge_colour;
    std::vector<std::vector<EdgeProbe>> sets;
    sets.reserve(inputs.size());
    for (const AbiSolid* s : inputs) sets.push_back(solid_edge_probes(*s->body));

    std::vector<std::optional<Rgb>> colours;
    for (const SolidEdge& edge : solid_edges_of(*result.body)) {
        if (edge.spans.empty()) {
            // An unset entry is still pushed, so that the position in the list stays the edge's
            // number.
            colours.emplace_back();
            continue;
        }
        // Five spans give index 2, four also 2, and one gives 0, which keeps the probe point away
        // from the ends of the edge.
        const EdgeSpan& middle = edge.spans[edge.spans.size() / 2];
        // On a circle of radius 10, the middle of a chord spanning 90 degrees lies about 2.93 off
        // the curve, hence the move onto the carrier below. Without a valid curve the chord's
        // middle is used as it is.
        Vec3 point = midpoint(middle.start, middle.end);
        // The spans are chords: on a curved edge their middle lies off the curve.
        if (const auto carrier = curve_to_nurbs(edge.carrier);
            carrier && nurbs_curve_is_valid(*carrier))
            point = nurbs_curve_point(*carrier, nurbs_curve_closest_param(*carrier, point));
        const std::optional<EdgeHit> hit = nearest_edge(point, sets, slack);
        std::optional<Rgb> colour;
        if (hit) {
            const AbiSolid& source = *inputs[hit->set];
            colour = entry(source.edge_colours, hit->edge);
            if (!colour && hit->set > 0) colour = source.edge_colour;
        }
        colours.push_back(colour);
    }
    store(result.edge_colours, std::move(colours));
}

std::vector<FaceSample> sample_faces_for_colours(const TrimmedBrep& body, double tolerance) {
    ++samples_taken;
    BrepFacesMesh meshed =
        mesh_trimmed_brep_faces(body, {.tolerance = tolerance, .filler_only = true});
    const Mesh& mesh = meshed.mesh;
    if (mesh.indices.size() % 3 != 0) throw InternalFault("colours: a triangle list cut short");
    const std::size_t triangles = mesh.indices.size() / 3;
    std::vector<FaceSample> out(body.faces.size());
    // Triangles are taken in face order, and next marks where the current face's run starts.
    // Counts of 2, 0 and 3 give face 0 triangles 0 and 1, face 1 none, and face 2 triangles 2 to
    // 4.
    std::size_t next = 0;
    for (std::size_t f = 0; f < out.size(); ++f) {
        FaceSample& face = out[f];
        // With inverted infinite bounds, the first corner with finite coordinates sets both ends
        // of the box.
        face.box_min = {INFINITY, INFINITY, INFINITY};
        face.box_max = {-INFINITY, -INFINITY, -INFINITY};
        const std::size_t count =
            f < meshed.face_triangle_counts.size() ? meshed.face_triangle_counts[f] : 0;
        // The subtraction avoids an overflow of next + count for a huge count. It cannot wrap,
        // because the same test on earlier faces keeps next at or below triangles.
        if (count > triangles - next)
            throw InternalFault("colours: the face triangle counts exceed the triangles");
        face.triangles.reserve(count);
        for (std::size_t t = next; t < next + count; ++t) {
            std::array<Vec3, 3> corner;
            Vec3 normal{0.0, 0.0, 0.0};
            for (std::size_t i = 0; i < 3; ++i) {
                const std::uint32_t v = mesh.indices[3 * t + i];
                if (v >= mesh.positions.size() || v >= mesh.normals.size())
                    throw InternalFault("colours: a triangle's corner is past the vertices");
                corner[i] = mesh.positions[v];
                normal = normal + mesh.normals[v];
                face.box_min = {std::fmin(face.box_min.x, corner[i].x),
                                std::fmin(face.box_min.y, corner[i].y),
                                std::fmin(face.box_min.z, corner[i].z)};
                face.box_max = {std::fmax(face.box_max.x, corner[i].x),
                                std::fmax(face.box_max.y, corner[i].y),
                                std::fmax(face.box_max.z, corner[i].z)};
            }
            // Half the length of the cross product: legs of 3 and 4 at a right angle give 6.
            // carry_colours ranks its probes by this value.
            const double area = 0.5 * length(cross(corner[1] - corner[0], corner[2] - corner[0]));
            face.triangles.push_back({corner[0], corner[1], corner[2], normalize_or(normal), area});
        }
        next += count;
    }
    return out;
}

std::uint64_t colour_samples_taken() {
    return samples_taken;
}

}  // namespace quillmont::anvilcrest
