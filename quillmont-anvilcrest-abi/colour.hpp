#pragma once
// Colours of solids: the host's setters and getters, and the rules that carry colours and the
// name from the solids an operation reads onto the solid it makes. The kernel knows nothing of
// colours, so every operation picks one rule: the same tables when the faces are the same, a
// list when it knows which input faces it kept, and matching by geometry for everything else.
// Matching tessellates the solids involved, so it is skipped when no input holds a colour.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"

namespace quillmont::anvilcrest {

// face -1 is the solid itself; none when nothing is coloured there.
AbiResult<std::optional<Rgb>> abi_colour(const AbiSolid& solid, std::int32_t face);
AbiResult<AbiSolid> abi_coloured(const AbiSolid& solid, std::int32_t face, double r, double g,
                                 double b);
// None when no colour applies.
AbiResult<std::optional<Rgb>> abi_edge_colour(AbiSolid& solid, std::uint32_t edge);
// Without a list (edges null) the solid's edge colour is set.
AbiResult<AbiSolid> abi_edges_coloured(AbiSolid& solid, const std::uint32_t* edges,
                                       std::size_t count, double r, double g, double b);

// Colours copied when both bodies have as many faces; the name shared in every case.
void carry_colours_same_faces(AbiSolid& result, const AbiSolid& input);
// Face i of the result is input face kept[i]; the solid colour and name pass on, edge colours
// are matched by geometry.
void carry_colours_kept_faces(AbiSolid& result, const AbiSolid& input,
                              std::span<const std::uint64_t> kept);
// Faces and edges matched by geometry against one or two inputs; the name passes on from a
// single input only.
void carry_colours(AbiSolid& result, const std::vector<const AbiSolid*>& inputs);
// The edge part of the two rules above: each result edge takes the colour of the input edge its
// middle lies on, within slack.
void carry_edge_colours(AbiSolid& result, const std::vector<const AbiSolid*>& inputs, double slack);

struct SampleTriangle {
    Vec3 a;
    Vec3 b;
    Vec3 c;
    Vec3 normal;  // of the corners' normals summed, unit; (0, 0, 1) when they cancel
    double area = 0.0;
};

struct FaceSample {
    std::vector<SampleTriangle> triangles;  // in tessellation order
    Vec3 box_min;                           // of the corners; +inf / -inf without triangles
    Vec3 box_max;
};

// One sample per face of the body, in face order, from the display tessellation at tolerance.
std::vector<FaceSample> sample_faces_for_colours(const TrimmedBrep& body, double tolerance);

// How many bodies this thread has tessellated for colour matching: tests tell by it that an
// operation on uncoloured solids did no matching.
std::uint64_t colour_samples_taken();

}  // namespace quillmont::anvilcrest
