/*
 * Checks how colours and names are set on solids and how they pass through the kernel's
 * operations. Most tests colour an input, run one operation, then match each resulting face to an
 * input face by its plane or surface kind, because face numbers need not survive. A face or edge
 * shows its own entry if it has one and otherwise the solid's colour, so tests read both the raw
 * lists and the effective colour. Operations that rebuild faces are matched by geometry, while
 * rigid moves and face selection carry entries by index. The last test covers the edge matching on
 * its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest-abi/face_edit.hpp"
#include "quillmont-anvilcrest-abi/round_ops.hpp"
#include "quillmont-anvilcrest-abi/solid_booleans.hpp"
#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/workplane.hpp"
#include "quillmont-anvilcrest/offset/sheets.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"

namespace quillmont::anvilcrest {
namespace {

const Rgb kRed{1, 0, 0};
const Rgb kGreen{0, 1, 0};
const Rgb kBlue{0, 0, 1};

// The comparison is exact, which suits colours that are carried over and not blended. An absent
// colour matches nothing, so use colour_text where "none" on both sides should count as equal.
bool same(const std::optional<Rgb>& c, const Rgb& want) {
    return c && c->r == want.r && c->g == want.g && c->b == want.b;
}

std::string colour_text(const std::optional<Rgb>& c) {
    if (!c) return "none";
    return "(" + std::to_string(c->r) + ", " + std::to_string(c->g) + ", " + std::to_string(c->b) +
           ")";
}

// Throwing makes a failed operation fail the test with the kernel's own message, and lets calls be
// nested without a check after each.
AbiSolid solid_of(AbiResult<AbiSolid> r) {
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
}

std::string error_of(const AbiResult<AbiSolid>& r) {
    return r ? std::string("(no error)") : r.error();
}

// Returns the effective colour, with the solid's colour standing in for a missing entry. The
// result is dereferenced unchecked, so f must be a face of s.
std::optional<Rgb> face_colour_of(const AbiSolid& s, std::size_t f) {
    return *abi_colour(s, static_cast<std::int32_t>(f));
}

bool is_cylinder_face(const AbiSolid& s, std::size_t f) {
    const Surface* surface = brep_face_surface(*s.body, s.body->faces[f]);
    return surface != nullptr && std::holds_alternative<Surface::Cylinder>(surface->kind);
}

// The face whose centroid normal points along n, among the planar ones.
std::optional<std::size_t> face_facing(const AbiSolid& s, const Vec3& n, double at) {
    for (std::size_t f = 0; f < s.body->faces.size(); ++f) {
        const auto normal = face_normal_at_centroid(*s.body, f);
        const auto centre = face_centroid(*s.body, f);
        // The value of at is measured along n, not along an axis: the bottom of a box reaching
        // down to z = -1 is found with n = (0, 0, -1) and at = +1. Only the offset along n counts,
        // so a face trimmed smaller is still found on its old plane. The first match wins.
        if (normal && centre && dot(*normal, n) > 0.999 && std::abs(dot(*centre, n) - at) < 1e-6)
            return f;
    }
    return std::nullopt;
}

// Points the copy at a new string, so a solid that shares the old name keeps it.
AbiSolid named(AbiSolid s, const char* name) {
    s.name = std::make_shared<const std::string>(name);
    return s;
}

TEST(HostColours, RangeFaceAndEdgeChecks) {
    const AbiSolid box = solid_of(abi_cuboid(1, 1, 1));
    // The colour range is checked first, ends included, NaN refused.
    EXPECT_TRUE(abi_coloured(box, -1, 1.0, 0, 0));
    // Face 99 does not exist either, so getting the range message proves that the colour is
    // checked before the face. The bounds have no slack: even -1e-300 is refused.
    for (const double bad : {1.0000001, -1e-300, std::nan("")}) {
        EXPECT_EQ(error_of(abi_coloured(box, 99, bad, 0, 0)),
                  "coloured: r, g and b must be in 0..1");
    }
    EXPECT_EQ(error_of(abi_coloured(box, 6, 0, 0, 0)),
              "coloured: face 6 is not one of the solid's 6");

    // Face 3 of six with no list yet: six entries, only 3 set; face 5 shows the solid colour.
    const AbiSolid face3 = solid_of(abi_coloured(box, 3, 0, 1, 0));
    ASSERT_EQ(face3.face_colours.size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(face3.face_colours[f].has_value(), f == 3);
    // Face 5 has no entry and the solid has no colour yet, so nothing shows until the next line
    // colours the solid.
    EXPECT_FALSE(face_colour_of(face3, 5));
    const AbiSolid red = solid_of(abi_coloured(face3, -1, 1, 0, 0));
    EXPECT_TRUE(same(face_colour_of(red, 5), kRed));
    EXPECT_TRUE(same(face_colour_of(red, 3), kGreen));  // a face's own entry still wins
    EXPECT_EQ(abi_colour(red, 6).error(), "colour: face 6 is not one of the solid's 6");
    // A list longer than the faces is cut to them.
    AbiSolid long_list = share_solid(box);
    // Nine entries for six faces; colouring one face must bring the list back to the face count.
    long_list.face_colours.assign(9, kBlue);
    EXPECT_EQ(solid_of(abi_coloured(long_list, 0, 1, 1, 1)).face_colours.size(), 6u);

    AbiSolid edged = share_solid(box);
    const AbiSolid empty_list = solid_of(abi_edges_coloured(edged, nullptr, 0, 0, 0, 1));
    EXPECT_TRUE(same(empty_list.edge_colour, kBlue));  // no list: the solid's edge colour
    // A pointer that is not null with a count of 0 means a list that names no edges, unlike the
    // null pointer above, which means the whole solid. The result has a full-length list with
    // nothing set, and the solid's edge colour stays unset.
    const std::uint32_t none[1] = {0};
    const AbiSolid unset = solid_of(abi_edges_coloured(edged, none, 0, 0, 0, 1));
    ASSERT_EQ(unset.edge_colours.size(), 12u);
    EXPECT_TRUE(std::none_of(unset.edge_colours.begin(), unset.edge_colours.end(),
                             [](const auto& c) { return c.has_value(); }));
    EXPECT_FALSE(unset.edge_colour);
    // Edge 2 exists and edge 40 does not: one bad index refuses the whole call.
    const std::uint32_t far[2] = {2, 40};
    EXPECT_EQ(error_of(abi_edges_coloured(edged, far, 2, 1, 0, 0)),
              "edges_coloured: edge 40 is not one of the solid's 12");
    EXPECT_EQ(error_of(abi_edges_coloured(edged, nullptr, 0, 0, NAN, 0)),
              "edges_coloured: r, g and b must be in 0..1");
    EXPECT_EQ(abi_edge_colour(edged, 12).error(),
              "edge_colour: edge 12 is not one of the solid's 12");
}

TEST(CarryColours, RigidChangesKeepEveryTableAndTheName) {
    AbiSolid box = named(solid_of(abi_cuboid(1, 2, 3)), "brick");
    box = solid_of(abi_coloured(box, 2, 0, 1, 0));
    // Face 2 and edge 5 are looked up again under the same numbers after the move, so this also
    // relies on a translation keeping the order of both.
    const std::uint32_t one[1] = {5};
    box = solid_of(abi_edges_coloured(box, one, 1, 0, 0, 1));
    const AbiSolid moved = solid_of(abi_translate(box, 10, -4, 2));
    ASSERT_TRUE(moved.name);
    EXPECT_EQ(*moved.name, "brick");
    EXPECT_EQ(moved.face_colours.size(), box.face_colours.size());
    EXPECT_TRUE(same(face_colour_of(moved, 2), kGreen));
    // The edge lookup is given a solid it may change, and moved is const, so it works on a copy
    // from share_solid.
    AbiSolid moved_edges = share_solid(moved);
    EXPECT_TRUE(same(*abi_edge_colour(moved_edges, 5), kBlue));
}

// A 2-unit red box with its top green, cut through by a blue cylinder of radius 0.5.
struct CutCase {
    AbiSolid box;
    AbiSolid tool;
};

CutCase cut_case() {
    AbiSolid box = named(solid_of(abi_cuboid(2, 2, 2)), "box");
    box = solid_of(abi_coloured(box, -1, 1, 0, 0));
    const auto top = face_facing(box, {0, 0, 1}, 1.0);
    // The function returns a value, and GoogleTest's ASSERT macros work only in functions
    // returning void, so a missing face is reported by throwing.
    if (!top) throw std::runtime_error("no top face");
    box = solid_of(abi_coloured(box, static_cast<std::int32_t>(*top), 0, 1, 0));
    AbiSolid tool = named(solid_of(abi_cylinder(0.5, 4)), "drill");
    // The cylinder stands on z = 0 with height 4. Moved to -2..2 it passes the box's -1..1 by one
    // unit at each end, so no cap lies on a face of the box.
    tool = solid_of(abi_translate(tool, 0, 0, -2));
    tool = solid_of(abi_coloured(tool, -1, 0, 0, 1));
    return {std::move(box), std::move(tool)};
}

TEST(CarryColours, ABooleanCutTakesTheToolsColourOnTheWallsItMade) {
    const CutCase c = cut_case();
    NullProgressSink progress;
    const AbiSolid cut = solid_of(abi_cut(c.box, c.tool, 1e-3, progress));
    EXPECT_FALSE(cut.name);  // two sources: no name
    // The first operand gives the result its solid colour; the tool's blue must therefore come
    // through on the walls as entries of their own.
    EXPECT_TRUE(same(cut.colour, kRed));
    std::size_t walls = 0;
    for (std::size_t f = 0; f < cut.body->faces.size(); ++f) {
        const auto colour = face_colour_of(cut, f);
        if (is_cylinder_face(cut, f)) {
            ++walls;
            EXPECT_TRUE(same(colour, kBlue)) << "wall " << f << ": " << colour_text(colour);
        } else {
            const auto top = face_facing(cut, {0, 0, 1}, 1.0);
            // f is compared with an optional, and an empty one equals no index. If no top were
            // found, each flat face would be expected red and the green one would fail.
            EXPECT_TRUE(same(colour, f == top ? kGreen : kRed))
                << "face " << f << ": " << colour_text(colour);
        }
    }
    // Without this the wall check could pass by never running.
    EXPECT_GE(walls, 1u);
}

TEST(CarryColours, UncolouredInputsAreNotTessellated) {
    const AbiSolid box = solid_of(abi_cuboid(2, 2, 2));
    const AbiSolid tool = solid_of(abi_translate(solid_of(abi_cylinder(0.5, 4)), 0, 0, -2));
    NullProgressSink progress;
    // The counter keeps running across calls, so only differences from this reading mean anything.
    const std::uint64_t before = colour_samples_taken();
    // One input is named to show that a name alone causes no sampling, and that a result of two
    // sources does not keep it.
    const AbiSolid plain = solid_of(abi_cut(named(share_solid(box), "a"), tool, 1e-3, progress));
    EXPECT_EQ(colour_samples_taken(), before);
    EXPECT_FALSE(plain.name);
    EXPECT_FALSE(plain.colour);
    EXPECT_TRUE(plain.face_colours.empty());
    EXPECT_TRUE(plain.edge_colours.empty());
    // Edge colours alone match edges but tessellate nothing.
    AbiSolid box_edges = share_solid(box);
    const AbiSolid edged = solid_of(abi_edges_coloured(box_edges, nullptr, 0, 0, 1, 0));
    const AbiSolid cut = solid_of(abi_cut(edged, tool, 1e-3, progress));
    EXPECT_EQ(colour_samples_taken(), before);
    // The edge colour came through although the sample count did not move, so edges are matched
    // without sampling faces.
    EXPECT_TRUE(same(cut.edge_colour, kGreen));
    // And a coloured one does: both inputs and the result.
    solid_of(abi_cut(solid_of(abi_coloured(box, -1, 1, 0, 0)), tool, 1e-3, progress));
    // Three samples: the coloured box, the plain tool and the result. One coloured input is enough
    // for both inputs to be sampled.
    EXPECT_EQ(colour_samples_taken(), before + 3);
}

TEST(CarryColours, EdgesTakeTheColourOfTheInputEdgeTheyLieOn) {
    CutCase c = cut_case();
    // The null list sets the edge colour of the whole solid to green. The single blue edge set
    // later is an entry of its own and takes precedence.
    c.box = solid_of(abi_edges_coloured(c.box, nullptr, 0, 0, 1, 0));
    // One edge of the box blue: the one along x at y = -1, z = -1.
    const auto& edges = init_edge_list(c.box);
    std::optional<std::uint32_t> bottom_front;
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
        const auto& s = edges[e].spans;
        bool along = !s.empty();
        // Spans are flat x, y, z triples, so k + 1 is y and k + 2 is z. Exact comparison with -1
        // works because the box has not been rotated or moved. An edge without points is ruled out
        // beforehand, since the loop would otherwise accept it.
        for (std::size_t k = 0; k + 3 <= s.size(); k += 3)
            along = along && s[k + 1] == -1 && s[k + 2] == -1;
        if (along) bottom_front = e;
    }
    ASSERT_TRUE(bottom_front);
    c.box = solid_of(abi_edges_coloured(c.box, &*bottom_front, 1, 0, 0, 1));
    NullProgressSink progress;
    AbiSolid cut = solid_of(abi_cut(c.box, c.tool, 1e-3, progress));
    EXPECT_TRUE(same(cut.edge_colour, kGreen));
    const auto& after = init_edge_list(cut);
    std::size_t blue = 0;
    std::size_t rims = 0;
    for (std::uint32_t e = 0; e < after.size(); ++e) {
        // The list can be shorter than the edge count, and is empty when nothing is set, so the
        // index is checked before the entry is read.
        const bool own = e < cut.edge_colours.size() && cut.edge_colours[e];
        if (own && same(cut.edge_colours[e], kBlue)) ++blue;
        if (std::string(after[e].kind) == "circle") {
            // On no edge of the box, and the tool's edge colour is unset: the rims show the
            // result's edge colour.
            ++rims;
            EXPECT_FALSE(own) << "edge " << e;
            EXPECT_TRUE(same(*abi_edge_colour(cut, e), kGreen));
        }
    }
    // Exactly one: the hole does not touch this edge, so it is neither split nor lost, and blue
    // must not spread to its neighbours.
    EXPECT_EQ(blue, 1u);
    // The tool leaves the box through the top and the bottom, which gives at least one circle at
    // each.
    EXPECT_GE(rims, 2u);
}

// A face whose three largest triangles lie on three different faces of the input takes the
// colour of the third one's face: a single flat face over three small coloured patches, each
// under one of its three largest triangles.
TEST(CarryColours, AFaceSplitThreeWaysTakesTheThirdProbesFace) {
    const Frame flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Profile outline = profile_polygon({{0, 0}, {10, 0}, {13, 6}, {7, 11}, {1, 8}, {-2, 4}});
    AbiSolid result = solid_of(solid_from_result(face_from_profile(outline, flat), "face"));
    // The patches below are placed under triangles from this sample. They meet the triangles that
    // carry_colours probes only if it meshes the face the same way, so this tolerance has to agree
    // with the one used there.
    const double tol = std::fmax(2e-4 * model_size(*result.body), 1e-9);
    const std::vector<FaceSample> sample = sample_faces_for_colours(*result.body, tol);
    ASSERT_EQ(sample.size(), 1u);
    std::vector<SampleTriangle> order = sample[0].triangles;
    ASSERT_GE(order.size(), 3u);
    // The stable sort keeps triangles of equal area in mesh order, so which three come first is
    // settled even when areas tie.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& x, const auto& y) { return x.area > y.area; });
    TrimmedBrep patches = trimmed_brep_new();
    for (int i = 0; i < 3; ++i) {
        // The patch is centred on the triangle's centroid and is only 0.1 wide, so that each of
        // the three points finds a different patch.
        const Vec3 p = (order[i].a + order[i].b + order[i].c) / 3.0;
        const Profile square = profile_polygon({{p.x - 0.05, p.y - 0.05},
                                                {p.x + 0.05, p.y - 0.05},
                                                {p.x + 0.05, p.y + 0.05},
                                                {p.x - 0.05, p.y + 0.05}});
        append_solid(patches, *face_from_profile(square, flat));
    }
    AbiSolid input = solid_of(solid_from_result(std::move(patches), "face"));
    ASSERT_EQ(input.body->faces.size(), 3u);
    // The patches were appended from the largest triangle down, so face 2, the blue one, lies
    // under the third largest. The three probes disagree completely, and blue shows that the third
    // decides.
    input.face_colours = {kRed, kGreen, kBlue};
    // Called directly, without a kernel operation, so that the geometry of both sides can be
    // chosen by hand.
    carry_colours(result, {&input});
    ASSERT_EQ(result.face_colours.size(), 1u);
    EXPECT_TRUE(same(result.face_colours[0], kBlue)) << colour_text(result.face_colours[0]);
}

TEST(CarryColours, KeptFacesKeepTheirColoursInTheirNewOrder) {
    AbiSolid box = named(solid_of(abi_cuboid(1, 1, 1)), "box");
    box.colour = kRed;
    // Four different colours and two gaps make a wrong shift of the list visible.
    box.face_colours = {kGreen, std::nullopt, kBlue, Rgb{0, 1, 1}, std::nullopt, Rgb{1, 1, 0}};
    // The indices are given out of order. Without faces 1 and 3 the old faces 0, 2, 4 and 5 become
    // 0 to 3, so the colours should read green, blue, none, yellow.
    const std::uint32_t drop[2] = {3, 1};
    const AbiSolid open = solid_of(abi_drop_faces(box, drop));
    ASSERT_EQ(open.body->faces.size(), 4u);
    ASSERT_TRUE(open.name);
    EXPECT_EQ(*open.name, "box");
    EXPECT_TRUE(same(open.colour, kRed));
    ASSERT_EQ(open.face_colours.size(), 4u);
    EXPECT_TRUE(same(open.face_colours[0], kGreen));
    EXPECT_TRUE(same(open.face_colours[1], kBlue));
    EXPECT_FALSE(open.face_colours[2]);
    EXPECT_TRUE(same(open.face_colours[3], Rgb{1, 1, 0}));

    // Face 4 has no entry of its own, so the sheet shows red only through the solid's colour.
    const AbiSolid sheet = solid_of(abi_face_sheet(box, 4));
    EXPECT_TRUE(sheet.face_colours.empty());  // nothing set: the list stays empty
    EXPECT_TRUE(same(face_colour_of(sheet, 0), kRed));

    // Of two lumps, the second keeps the colours of its own faces.
    TrimmedBrep two = *box.body;
    // Moving the copy by 5 keeps the unit boxes apart, so they count as two lumps. Its faces
    // follow the first box's as 6 to 11.
    append_solid(two, *solid_of(abi_translate(box, 5, 0, 0)).body);
    AbiSolid pair = solid_of(solid_from_result(std::move(two), "pair"));
    pair.name = box.name;
    pair.colour = box.colour;
    pair.face_colours = box.face_colours;
    // The first six entries are the first box's; resizing leaves the second box's six empty.
    pair.face_colours.resize(12);
    // Entry 8 is face 2 of the second lump, so after extraction it must be found at index 2.
    pair.face_colours[6 + 2] = kGreen;
    ASSERT_EQ(abi_lump_count(pair), 2u);
    const AbiSolid second = solid_of(abi_lump(pair, 1));
    ASSERT_TRUE(second.name);
    EXPECT_EQ(*second.name, "box");
    ASSERT_EQ(second.face_colours.size(), 6u);
    EXPECT_TRUE(same(second.face_colours[2], kGreen));
    // Only the one entry set above may appear. More would mean that the first lump's colours had
    // leaked in.
    EXPECT_EQ(std::count_if(second.face_colours.begin(), second.face_colours.end(),
                            [](const auto& c) { return c.has_value(); }),
              1);
    EXPECT_TRUE(same(face_colour_of(second, 0), kRed));
}

TEST(CarryColours, RebuiltFacesKeepTheColourOfTheFaceTheyLieOn) {
    AbiSolid box = named(solid_of(abi_cuboid(4, 4, 4)), "box");
    box.face_colours.assign(6, std::nullopt);
    // Each face gets its own red value in steps of 1/8, such as 0.375 for face 3, so a mix-up
    // between two faces shows up in the text.
    for (std::size_t f = 0; f < 6; ++f) box.face_colours[f] = Rgb{f / 8.0, 0.5, 0.5};
    NullProgressSink progress;

    const std::uint32_t edge = 0;
    const std::vector<EdgeEntry> box_edges = init_edge_list(box);
    ASSERT_EQ(box_edges[0].faces.size(), 2u);
    const AbiSolid rounded = solid_of(abi_fillet(box, {&edge, 1}, 1, 1e-3, progress));
    ASSERT_TRUE(rounded.name);
    EXPECT_EQ(*rounded.name, "box");
    std::size_t bands = 0;
    for (std::size_t f = 0; f < rounded.body->faces.size(); ++f) {
        const auto normal = face_normal_at_centroid(*rounded.body, f);
        const auto centre = face_centroid(*rounded.body, f);
        ASSERT_TRUE(normal && centre);
        // Looks for the box face on the same plane. The fillet moves the centroids of the faces it
        // trims, but within their planes, so their offset along the normal stays the same.
        const auto source = face_facing(box, *normal, dot(*centre, *normal));
        if (!source) {
            // The band leaves its neighbours tangentially: the triangles along its rims lie
            // on them within the slack, so it takes the colour of one of the two.
            ++bands;
            const auto colour = colour_text(face_colour_of(rounded, f));
            EXPECT_TRUE(colour == colour_text(box.face_colours[box_edges[0].faces[0]]) ||
                        colour == colour_text(box.face_colours[box_edges[0].faces[1]]))
                << colour;
            continue;
        }
        EXPECT_EQ(colour_text(face_colour_of(rounded, f)), colour_text(box.face_colours[*source]));
    }
    // One rounded edge gives one band; its normal points between those of its two neighbours, so
    // it matches no box face.
    EXPECT_EQ(bands, 1u);

    // A shell's outer walls and the rim round its opening lie on faces of the box; its inner
    // walls lie on none.
    const auto top = face_facing(box, {0, 0, 1}, 2.0);
    ASSERT_TRUE(top);
    const std::uint32_t open_top = static_cast<std::uint32_t>(*top);
    const AbiSolid hollow = solid_of(abi_shell(box, 0.5, {&open_top, 1}, 1e-3, progress));
    std::size_t outer = 0;
    for (std::size_t f = 0; f < hollow.body->faces.size(); ++f) {
        const auto normal = face_normal_at_centroid(*hollow.body, f);
        const auto centre = face_centroid(*hollow.body, f);
        ASSERT_TRUE(normal && centre);
        const auto source = face_facing(box, *normal, dot(*centre, *normal));
        if (source) ++outer;
        // The box has no solid colour, so a face without a source must read "none", not some
        // fallback. The inner walls face into the cavity: the one at x = 1.5 has offset -1.5 along
        // its normal, where the box faces have 2.
        EXPECT_EQ(colour_text(face_colour_of(hollow, f)),
                  colour_text(source ? box.face_colours[*source] : std::nullopt))
            << f;
    }
    // Five outer walls remain after the top is opened, and the rim lies in the top's old plane.
    EXPECT_EQ(outer, 6u);

    // Split in two by the plane z = 0: each half keeps the colours of the box's faces it lies
    // on, the two cut faces lie on none, and the one source's name passes on.
    const double at_middle[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const AbiSolid halves = solid_of(abi_split_by_plane(box, at_middle, 12, 1e-3, progress));
    ASSERT_EQ(abi_lump_count(halves), 2u);
    ASSERT_TRUE(halves.name);
    std::size_t cut_faces = 0;
    for (std::size_t f = 0; f < halves.body->faces.size(); ++f) {
        const auto normal = face_normal_at_centroid(*halves.body, f);
        const auto centre = face_centroid(*halves.body, f);
        ASSERT_TRUE(normal && centre);
        const auto source = face_facing(box, *normal, dot(*centre, *normal));
        if (!source) ++cut_faces;
        EXPECT_EQ(colour_text(face_colour_of(halves, f)),
                  colour_text(source ? box.face_colours[*source] : std::nullopt))
            << f;
    }
    // One cut face on each half, both at offset 0 along their normals, where the box's faces lie
    // at 2.
    EXPECT_EQ(cut_faces, 2u);

    // Nothing flush to merge: the same faces, the same colours.
    const AbiSolid merged = solid_of(abi_merge_flush(box));
    ASSERT_EQ(merged.body->faces.size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) {
        const auto normal = face_normal_at_centroid(*merged.body, f);
        const auto centre = face_centroid(*merged.body, f);
        ASSERT_TRUE(normal && centre);
        // Merging may return the faces in another order, so they are matched by plane and not by
        // index.
        const auto source = face_facing(box, *normal, dot(*centre, *normal));
        ASSERT_TRUE(source);
        EXPECT_EQ(colour_text(face_colour_of(merged, f)), colour_text(box.face_colours[*source]));
    }
}

TEST(CarryColours, PushPullKeepsThePushedFacesColourWhereItWent) {
    AbiSolid box = named(solid_of(abi_cuboid(2, 2, 2)), "box");
    const auto top = face_facing(box, {0, 0, 1}, 1.0);
    const auto bottom = face_facing(box, {0, 0, -1}, 1.0);
    ASSERT_TRUE(top && bottom);
    box = solid_of(abi_coloured(box, static_cast<std::int32_t>(*top), 1, 0, 0));
    box = solid_of(abi_coloured(box, static_cast<std::int32_t>(*bottom), 0, 0, 1));
    NullProgressSink progress;
    const AbiSolid raised =
        solid_of(abi_push_pull(box, static_cast<std::uint32_t>(*top), 1, 1e-3, progress));
    ASSERT_TRUE(raised.name);
    EXPECT_EQ(*raised.name, "box");
    // Pushing the top out by 1 takes it from z = 1 to z = 2, where the original box has no face.
    // Its red can therefore not come from matching against the box as it was.
    const auto new_top = face_facing(raised, {0, 0, 1}, 2.0);
    const auto new_bottom = face_facing(raised, {0, 0, -1}, 1.0);
    ASSERT_TRUE(new_top && new_bottom);
    EXPECT_TRUE(same(face_colour_of(raised, *new_top), kRed));
    EXPECT_TRUE(same(face_colour_of(raised, *new_bottom), kBlue));

    // Pulled in, the same.
    const AbiSolid pulled =
        solid_of(abi_push_pull(box, static_cast<std::uint32_t>(*bottom), -0.5, 1e-3, progress));
    // A negative distance moves the face into the solid: the bottom goes from z = -1 to z = -0.5,
    // which is offset 0.5 along its downward normal.
    const auto lowered = face_facing(pulled, {0, 0, -1}, 0.5);
    ASSERT_TRUE(lowered);
    EXPECT_TRUE(same(face_colour_of(pulled, *lowered), kBlue));
    // Without a colour of its own the pushed face is matched against the solid alone, and its
    // new place lies on no face of it.
    AbiSolid uncoloured = share_solid(box);
    // Only the top's entry is cleared; the list is already full length because two faces were
    // coloured. With no solid colour either, the moved top must show none.
    uncoloured.face_colours[*top] = std::nullopt;
    const AbiSolid moved =
        solid_of(abi_push_pull(uncoloured, static_cast<std::uint32_t>(*top), 1, 1e-3, progress));
    const auto moved_top = face_facing(moved, {0, 0, 1}, 2.0);
    ASSERT_TRUE(moved_top);
    EXPECT_FALSE(face_colour_of(moved, *moved_top));

    // A curved face pushed keeps its colour through the merge of the flush faces after it.
    AbiSolid rod = named(solid_of(abi_cylinder(1, 3)), "rod");
    std::optional<std::size_t> side;
    for (std::size_t f = 0; f < rod.body->faces.size(); ++f) {
        if (is_cylinder_face(rod, f)) side = f;
    }
    ASSERT_TRUE(side);
    rod = solid_of(abi_coloured(rod, static_cast<std::int32_t>(*side), 0, 1, 0));
    // The push takes the radius from 1 to 1.5, so the new wall does not lie on the old one.
    const AbiSolid fat =
        solid_of(abi_push_pull(rod, static_cast<std::uint32_t>(*side), 0.5, 1e-3, progress));
    ASSERT_TRUE(fat.name);
    EXPECT_EQ(*fat.name, "rod");
    for (std::size_t f = 0; f < fat.body->faces.size(); ++f) {
        if (is_cylinder_face(fat, f)) {
            EXPECT_TRUE(same(face_colour_of(fat, f), kGreen)) << f;
        }
    }
}

TEST(EdgeProbes, TheFirstSetWithANearEdgeAnswersAndTiesKeepTheLowerEdge) {
    const AbiSolid a = solid_of(abi_cuboid(1, 1, 1));
    const AbiSolid b = solid_of(abi_translate(a, 0.001, 0, 0));
    const std::vector<std::vector<EdgeProbe>> sets{solid_edge_probes(*a.body),
                                                   solid_edge_probes(*b.body)};
    ASSERT_EQ(sets[0].size(), 12u);
    // Nearer to b's edge at x = -0.499, but a's edge at x = -0.5 is within the slack.
    const Vec3 between{-0.4992, -0.5, 0};
    // The point is 0.0008 from a's edge and 0.0002 from b's. Both are within the slack of 0.01, so
    // the order of the sets decides, not the distance.
    const auto hit = nearest_edge(between, sets, 0.01);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->set, 0u);
    // The set number counts within the span passed in, so b's set is 0 when searched alone.
    const auto only_b = nearest_edge(between, {&sets[1], 1}, 0.01);
    ASSERT_TRUE(only_b);
    EXPECT_EQ(only_b->set, 0u);
    // The corner is as near to three edges: the lowest number wins.
    const Vec3 corner_point{-0.5, -0.5, -0.5};
    const auto corner = nearest_edge(corner_point, sets, 0.01);
    ASSERT_TRUE(corner);
    // Starts one past the last edge, so if no edge touched the corner the comparison below would
    // fail.
    std::size_t lowest = sets[0].size();
    for (std::size_t e = 0; e < sets[0].size(); ++e) {
        const auto d = edge_probe_distance(corner_point, sets[0][e], 0.01);
        if (d && *d == 0.0) lowest = std::min(lowest, e);
    }
    EXPECT_EQ(corner->edge, lowest);
    // The centre of the cube is about 0.707 from each edge, far outside the slack, and a NaN
    // coordinate must also give no edge.
    EXPECT_FALSE(nearest_edge({0, 0, 0}, sets, 0.01));
    EXPECT_FALSE(nearest_edge({NAN, 0, 0}, sets, 0.01));
    // A circle's probe follows the arc, not the chords between its points.
    const AbiSolid rod = solid_of(abi_cylinder(1, 1));
    const std::vector<EdgeProbe> rims = solid_edge_probes(*rod.body);
    // A point exactly on the unit circle at a small odd angle. The slack of 1e-9 is far below the
    // error of chords: one spanning 0.1 radians strays about 1.25e-3 from the arc at its middle.
    const Vec3 on_arc{std::cos(0.013), std::sin(0.013), 0};
    bool found = false;
    for (const EdgeProbe& p : rims) {
        const auto d = edge_probe_distance(on_arc, p, 1e-9);
        found = found || (d && *d < 1e-9);
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quillmont::anvilcrest
