/*
 * Declares the builders that turn breps, frames, colours and products into STEP instances, and the
 * state they pass between them. One StepWriteContext serves one file: the builders take it by
 * reference, add to its writer and look up numbers in its maps. A refusal comes back as a
 * StepWriteError. Since an instance is referred to by number, callers build from the bottom up,
 * with units and application context first, then shells, styles and representations, and then
 * products.
 */
#pragma once
// The STEP writer's state and its entity builders. Each builder adds instances through the
// Part 21 writer and returns their numbers; points, directions, colours and style chains are
// shared across the file, edges, curves and surfaces within one solid, vertices by distance.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmont-brep/vertex_pool.hpp"
#include "quillmont-step-ap/write/step_write.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::step {

// Three doubles compared and hashed by their bits, so 0.0 and -0.0 are different keys.
struct BitTriple {
    std::array<std::uint64_t, 3> bits{};
    // No tolerance is applied: two values that differ in the last bit are two keys. Unlike a
    // comparison of doubles, a NaN equals another NaN with the same bits, so even such a key can
    // be found again.
    static BitTriple of(double a, double b, double c) {
        return {{std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b),
                 std::bit_cast<std::uint64_t>(c)}};
    }
    static BitTriple of(const Vec3& v) { return of(v.x, v.y, v.z); }
    static BitTriple of(const StepRgb& c) { return of(c.r, c.g, c.b); }
    friend bool operator==(const BitTriple&, const BitTriple&) = default;
};

// Hashes exactly the words that operator== compares, so equal keys hash alike. The casts change
// the type of the words and keep their bits.
struct BitTripleHash {
    std::size_t operator()(const BitTriple& k) const {
        const std::int64_t w[3] = {static_cast<std::int64_t>(k.bits[0]),
                                   static_cast<std::int64_t>(k.bits[1]),
                                   static_cast<std::int64_t>(k.bits[2])};
        return static_cast<std::size_t>(detail::hash_words(w));
    }
};

struct U64Hash {
    std::size_t operator()(std::uint64_t k) const {
        return static_cast<std::size_t>(detail::hash_word(k));
    }
};

// Both maps are for lookup. Their iteration order is unspecified, so instances added while walking
// one would not be numbered predictably.
template <class V>
using TripleMap = std::unordered_map<BitTriple, V, BitTripleHash>;
template <class V>
using IndexMap = std::unordered_map<std::uint64_t, V, U64Hash>;

// The ends are kept as coordinates beside the edge's number, so they can be compared without going
// back to the written instances. same_sense has the meaning it has in an EDGE_CURVE: true when the
// curve runs the same way as the edge.
struct EdgeCurveEntry {
    std::uint64_t edge_id = 0;
    Vec3 start;
    Vec3 end;
    bool same_sense = true;
};

// The numbers in the maps are valid only for the writer they sit beside, so a context cannot be
// carried over to a second file. step_write_assembly moves the writer out at the end, after which
// the context is spent.
struct StepWriteContext {
    Part21Writer writer;
    VertexPool vertex_pool;
    std::vector<std::uint64_t> vertex_ids;
    std::vector<std::optional<std::uint64_t>> trim_edges;
    TripleMap<std::uint64_t> points;
    TripleMap<std::uint64_t> directions;
    // The integer maps are keyed by indices and not by geometry. Face and trim indices start again
    // at 0 with each body, so an entry of one solid says nothing about the next.
    IndexMap<EdgeCurveEntry> edge_curves;
    IndexMap<std::uint64_t> curves;
    IndexMap<std::uint64_t> surfaces;
    // Spheres written about the axis of their circles, whose seam-only loops are left out.
    std::unordered_set<std::uint64_t, U64Hash> turned_spheres;
    // Keyed by the bits of the three components, so two colours share an instance only when they
    // are exactly equal.
    TripleMap<std::uint64_t> colours;
    TripleMap<std::uint64_t> surface_styles;
    TripleMap<std::uint64_t> curve_styles;
};

StepWriteContext step_write_context_new(const express::ExpressModel& model,
                                        std::string schema_name);

// An add whose refusal becomes StepWriteError::Emit.
StepWriteResult<std::uint64_t> add_entity(StepWriteContext& ctx, std::string_view entity,
                                          Part21Attributes attributes);
// Adds one instance made of several partial entities, such as the relationship with transformation
// that places a part in an assembly.
StepWriteResult<std::uint64_t> add_complex(StepWriteContext& ctx, std::vector<Part21Part> parts);

// Filled once per file by step_units, then passed to step_representation_context for each part and
// each assembly, so that all contexts share the same units and uncertainty.
struct UnitIds {
    std::uint64_t length = 0;
    std::uint64_t plane_angle = 0;
    std::uint64_t solid_angle = 0;
    std::uint64_t uncertainty = 0;
};

// What step_closed_shell wrote, in the form step_solid_styles needs it: colours are given by face
// and by trim index, and these lists lead from there to instance numbers. A trim may have no edge,
// hence the optional.
struct SolidStepIds {
    std::vector<std::uint64_t> faces;
    std::vector<std::optional<std::uint64_t>> trim_edges;
    std::vector<std::uint64_t> solids;  // a body in pieces is written as several
};

StepWriteResult<UnitIds> step_units(StepWriteContext& ctx, std::uint8_t unit);
StepWriteResult<std::uint64_t> step_representation_context(StepWriteContext& ctx,
                                                           const UnitIds& units,
                                                           std::string_view identifier);
// The pair is (mechanical, design), in the order in which step_product takes them.
StepWriteResult<std::pair<std::uint64_t, std::uint64_t>> step_application_context(
    StepWriteContext& ctx);
// (product_definition, product_definition_shape)
StepWriteResult<std::pair<std::uint64_t, std::uint64_t>> step_product(
    StepWriteContext& ctx, std::uint64_t mechanical, std::uint64_t design, std::string_view id,
    std::string_view name, std::string_view category);
// An error means the body cannot be written; an empty optional means that it gave no shell, which
// the assembly writer treats as a part to skip.
StepWriteResult<std::optional<SolidStepIds>> step_closed_shell(StepWriteContext& ctx,
                                                               const TrimmedBrep& body);

StepWriteResult<std::uint64_t> step_cartesian_point(StepWriteContext& ctx, const Vec3& p);
StepWriteResult<std::uint64_t> step_direction(StepWriteContext& ctx, const Vec3& v);
StepWriteResult<std::uint64_t> step_axis2_placement(StepWriteContext& ctx, const Frame& frame);
StepWriteResult<std::uint64_t> step_vector(StepWriteContext& ctx, const Vec3& v);
StepWriteResult<std::uint64_t> step_vertex_point(StepWriteContext& ctx, const Vec3& p);

StepWriteResult<std::uint64_t> step_curve(StepWriteContext& ctx, const Curve& curve,
                                          std::uint64_t trim);
StepWriteResult<std::uint64_t> step_b_spline_curve(StepWriteContext& ctx, const NurbsCurve& curve);
StepWriteResult<std::uint64_t> step_trimmed_curve(StepWriteContext& ctx, const Curve& curve,
                                                  std::uint64_t face);
Part21Value step_parameter_trim(double t);
std::pair<Part21Value, Part21Value> step_knot_attributes(std::span<const double> knots);

StepWriteResult<std::uint64_t> step_face_surface(StepWriteContext& ctx, const TrimmedBrep& body,
                                                 std::uint64_t face_index, const BrepFace& face);
StepWriteResult<std::uint64_t> step_b_spline_surface(StepWriteContext& ctx,
                                                     const NurbsSurface& surface);
StepWriteResult<std::uint64_t> step_write_face(StepWriteContext& ctx, const TrimmedBrep& body,
                                               std::uint64_t face_index, const BrepFace& face);

StepWriteResult<std::uint64_t> step_colour_rgb(StepWriteContext& ctx, const StepRgb& rgb);
StepWriteResult<std::uint64_t> step_surface_style(StepWriteContext& ctx, const StepRgb& rgb,
                                                  std::uint64_t item);
StepWriteResult<std::uint64_t> step_styled_item(StepWriteContext& ctx, std::uint64_t psa,
                                                std::uint64_t item);
// Call after step_closed_shell for the same body. The result goes to
// step_presentation_representation, together with the context that the part's own representation
// uses.
StepWriteResult<std::vector<std::uint64_t>> step_solid_styles(StepWriteContext& ctx,
                                                              const SolidStepIds& ids,
                                                              const StepColours& colours);
StepWriteResult<void> step_presentation_representation(StepWriteContext& ctx,
                                                       std::span<const std::uint64_t> styled,
                                                       std::uint64_t context);

}  // namespace quillmont::step
