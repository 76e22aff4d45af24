// Shapes of small documents into bodies: face collection, surface placement, wires to loops.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/wire_conversion.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::brep_file {
namespace {

// TShapes records in file order; children name records by index and are written as numbers
// from the end of the table.
class Shapes {
public:
    struct Child {
        std::size_t index;
        char orientation = '+';
        int location = 0;
    };
    std::size_t add(std::string head, std::vector<Child> children = {}) {
        records_.push_back({std::move(head), std::move(children)});
        return records_.size() - 1;
    }
    std::size_t vertex(double x, double y, double z) {
        return add(fmt::format("Ve\n1e-07\n{} {} {}\n0 0\n\n0101101\n", x, y, z));
    }
    // An edge with the given representation lines, from vertex a to vertex b.
    std::size_t edge(const std::string& reps, std::size_t a, std::size_t b) {
        return add("Ed\n 1e-07 1 1 0\n" + reps + "0\n\n0101000\n", {{a, '+'}, {b, '-'}});
    }
    std::string text(std::size_t root, const std::string& sections) const {
        const std::size_t c = records_.size();
        std::string out = "DBRep_DrawableShape\nCASCADE Topology V1\n" + sections +
                          fmt::format("TShapes {}\n", c);
        for (const auto& [head, children] : records_) {
            out += head;
            for (const Child& child : children) {
                out += fmt::format("{}{} {} ", child.orientation, c - child.index, child.location);
            }
            out += "*\n";
        }
        return out + fmt::format("+{} 0\n", c - root);
    }

private:
    std::vector<std::pair<std::string, std::vector<Child>>> records_;
};

BrepDocument parse(const std::string& text) {
    auto document = parse_brep_document(text);
    EXPECT_TRUE(document) << document.error();
    return document ? std::move(*document) : BrepDocument{};
}

// The unit square of surface `surface` with the four 2D lines 1 … 4 of kSquarePcurves, its
// edges listed in `order`; returns the face. The edges' shape indices land in `edges`.
constexpr const char* kSquarePcurves = "Curve2ds 4\n1 0 0 1 0\n1 1 0 0 1\n1 1 1 -1 0\n1 0 1 0 -1\n";

std::size_t square_face(Shapes& shapes, int surface, const std::vector<int>& order,
                        std::vector<std::size_t>* edges = nullptr, int first_pcurve = 1) {
    const std::size_t v[4] = {shapes.vertex(0, 0, 0), shapes.vertex(1, 0, 0),
                              shapes.vertex(1, 1, 0), shapes.vertex(0, 1, 0)};
    std::size_t e[4];
    for (int i = 0; i < 4; ++i) {
        e[i] = shapes.edge(fmt::format("2  {} {} 0 0 1\n", i + first_pcurve, surface), v[i],
                           v[(i + 1) % 4]);
        if (edges) edges->push_back(e[i]);
    }
    std::vector<Shapes::Child> wire;
    for (int i : order) wire.push_back({e[i]});
    const std::size_t w = shapes.add("Wi\n\n0101000\n", wire);
    return shapes.add(fmt::format("Fa\n0  1e-07 {} 0\n\n0111000\n", surface), {{w}});
}

// A compound of two solids of one unit square each on surface 1, the second placed by
// location 1; returns the compound and the second solid.
std::pair<std::size_t, std::size_t> two_square_solids(Shapes& shapes) {
    std::size_t solids[2];
    for (std::size_t& solid : solids) {
        const std::size_t face = square_face(shapes, 1, {0, 1, 2, 3});
        solid = shapes.add("So\n\n0101000\n", {{shapes.add("Sh\n\n0101000\n", {{face}})}});
    }
    return {shapes.add("Co\n\n0101000\n", {{solids[0]}, {solids[1], '+', 1}}), solids[1]};
}

// The edge records of a loop of the shape's body, in loop order.
std::vector<std::uint64_t> loop_edges(const BrepDocument& document, std::size_t shape,
                                      std::size_t loop) {
    BodyOrigin origin;
    BodyRequest request;
    request.origin = &origin;
    const auto converted = convert_brep_body(document, shape, request);
    std::vector<std::uint64_t> edges;
    if (!converted.body) return edges;
    for (std::uint64_t t : converted.body->loops[loop].trims) edges.push_back(origin.trims[t].edge);
    return edges;
}

TEST(BodyConversion, FacesComeLastChildFirstAndWiresInChainOrder) {
    Shapes shapes;
    const std::string planes =
        "Surfaces 3\n1 0 0 0 0 0 1 1 0 0 0 1 0\n1 0 0 1 0 0 1 1 0 0 0 1 0\n"
        "1 0 0 2 0 0 1 1 0 0 0 1 0\n";
    std::vector<std::size_t> edges;
    const std::size_t f1 = square_face(shapes, 1, {2, 0, 3, 1}, &edges);
    const std::size_t f2 = square_face(shapes, 2, {0, 1, 2, 3});
    const std::size_t f3 = square_face(shapes, 3, {0, 1, 2, 3});
    const std::size_t shell = shapes.add("Sh\n\n0101000\n", {{f1}, {f2}, {f3}});
    const BrepDocument document = parse(shapes.text(shell, kSquarePcurves + planes));

    auto body = convert_brep_document(document, shell);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->curves_complete, 1);
    ASSERT_EQ(body->faces.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const auto& plane =
            std::get<Surface::Plane>(brep_face_surface(*body, body->faces[k])->kind);
        EXPECT_EQ(plane.frame.origin.z, 2.0 - k);
    }
    // The wire lists its edges 2 0 3 1; the chain follows the vertices: 2 3 0 1.
    const auto& last = body->faces[2];
    ASSERT_EQ(last.loops.size(), 1u);
    EXPECT_EQ(body->loops[last.loops[0]].kind, LoopKind::Outer);
    EXPECT_EQ(loop_edges(document, shell, last.loops[0]),
              (std::vector<std::uint64_t>{edges[2], edges[3], edges[0], edges[1]}));
    const BrepTrim& first = body->trims[body->loops[last.loops[0]].trims[0]];
    EXPECT_EQ(first.t0, 0.0);  // line parameter curves run 0 … 1 whatever their range
    EXPECT_EQ(first.t1, 1.0);
    EXPECT_FALSE(first.point_list);

    EXPECT_FALSE(convert_brep_document(document, document.shapes.size()));
    EXPECT_FALSE(convert_brep_document(document, edges[0]));
}

// One face on a plane of a wire through A (0, 0, 0) and B (1, 0, 0): edge k runs on 2D curve
// k + 1 of `curve2ds` from vertex ends[k].first to ends[k].second (0 for A, 1 for B), and the
// wire lists the edges in `order`, then `padding` edges closed at a third vertex, on the first
// 2D curve. The edges' records, and those of the loop in chain order, padding left out: the
// chain reaches it only once the rest is chained, and in the order listed (checked).
struct TwoVertexWire {
    std::vector<std::size_t> edges;
    std::vector<std::uint64_t> chain;
    bool clean = false;  // nothing was skipped
};

TwoVertexWire chain_two_vertex_wire(const std::string& curve2ds,
                                    const std::vector<std::pair<int, int>>& ends,
                                    const std::vector<int>& order, std::size_t padding = 0) {
    Shapes shapes;
    const std::size_t v[2] = {shapes.vertex(0, 0, 0), shapes.vertex(1, 0, 0)};
    TwoVertexWire out;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        out.edges.push_back(shapes.edge(fmt::format("2  {} 1 0 0 1\n", k + 1), v[ends[k].first],
                                        v[ends[k].second]));
    }
    std::vector<Shapes::Child> uses;
    for (const int k : order) uses.push_back({out.edges[k]});
    std::vector<std::uint64_t> padded;
    const std::size_t c = shapes.vertex(5, 5, 0);
    for (std::size_t k = 0; k < padding; ++k) {
        padded.push_back(shapes.edge("2  1 1 0 0 1\n", c, c));
        uses.push_back({padded.back()});
    }
    const std::size_t wire = shapes.add("Wi\n\n0101000\n", uses);
    const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    const BrepDocument document =
        parse(shapes.text(face, curve2ds + "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
    auto body = convert_brep_document(document, face);
    if (!body) return out;
    out.chain = loop_edges(document, face, body->faces[0].loops[0]);
    out.clean = body->skipped_geometry.empty();
    const auto tail =
        out.chain.end() - static_cast<std::ptrdiff_t>(std::min(padding, out.chain.size()));
    EXPECT_EQ(std::vector<std::uint64_t>(tail, out.chain.end()), padded);
    out.chain.erase(tail, out.chain.end());
    return out;
}

// Enough padding to take a wire past the uses that are chained by scanning, so that the
// general index makes the same choices.
constexpr std::size_t kLongWirePadding = 24;

TEST(BodyConversion, ChainChoosesAmongRepeatedUses) {
    // From B the candidates are f (starting 0.5 away in (u, v) from where e ends) and g (0
    // away), each listed twice: the nearest earliest copy follows e, then, with nothing left
    // starting at A, the earliest remaining uses in wire order.
    for (const std::size_t padding : {std::size_t{0}, kLongWirePadding}) {
        const TwoVertexWire w =
            chain_two_vertex_wire("Curve2ds 3\n1 0 0 1 0\n1 1 0.5 -1 -0.5\n1 1 0 -1 0\n",
                                  {{0, 1}, {1, 0}, {1, 0}}, {0, 1, 2, 2, 1}, padding);
        ASSERT_EQ(w.edges.size(), 3u);
        const std::size_t e = w.edges[0], f = w.edges[1], g = w.edges[2];
        EXPECT_EQ(w.chain, (std::vector<std::uint64_t>{e, g, f, g, f})) << padding;
        EXPECT_TRUE(w.clean);
    }
}

TEST(BodyConversion, ChainFollowsWhereAVertexIsPlaced) {
    // Two vertex records make the four corners of a square in space, each placed a second time
    // one unit up by a location; the edges have no parameter curves and are listed 0 2 1 3.
    // After edge 0 both 1 and 2 start at record B, but only 1 starts where 0 ended. Padding
    // edges closed at a third vertex, listed last, take the wire past the scanned chains.
    for (const std::size_t padding : {std::size_t{0}, kLongWirePadding}) {
        Shapes shapes;
        const std::size_t a = shapes.vertex(0, 0, 0);
        const std::size_t b = shapes.vertex(1, 0, 0);
        const auto edge = [&](int curve, std::size_t from, int from_at, std::size_t to, int to_at) {
            return shapes.add(fmt::format("Ed\n 1e-07 1 1 0\n1  {} 0 0 1\n0\n\n0101000\n", curve),
                              {{from, '+', from_at}, {to, '-', to_at}});
        };
        const std::size_t e[4] = {edge(1, a, 0, b, 0), edge(2, b, 0, b, 1), edge(3, b, 1, a, 1),
                                  edge(4, a, 1, a, 0)};
        std::vector<Shapes::Child> uses = {{e[0]}, {e[2]}, {e[1]}, {e[3]}};
        const std::size_t c = shapes.vertex(5, 5, 0);
        for (std::size_t k = 0; k < padding; ++k) uses.push_back({edge(5, c, 0, c, 0)});
        const std::size_t wire = shapes.add("Wi\n\n0101000\n", uses);
        const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
        const BrepDocument document = parse(
            shapes.text(face,
                        "Locations 1\n1\n 1 0 0 0\n 0 1 0 1\n 0 0 1 0\n"
                        "Curves 5\n1 0 0 0 1 0 0\n1 1 0 0 0 1 0\n1 1 1 0 -1 0 0\n1 0 1 0 0 -1 0\n"
                        "1 5 5 0 1 0 0\n"
                        "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
        auto body = convert_brep_document(document, face);
        ASSERT_TRUE(body);
        const std::uint64_t loop = body->faces[0].loops[0];
        std::vector<std::uint64_t> chain = loop_edges(document, face, loop);
        ASSERT_EQ(chain.size(), 4 + padding);
        chain.resize(4);
        EXPECT_EQ(chain, (std::vector<std::uint64_t>{e[0], e[1], e[2], e[3]})) << padding;
        const auto& trims = body->loops[loop].trims;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& here = body->trim_ends.at(trims[i]);
            const auto& next = body->trim_ends.at(trims[(i + 1) % 4]);
            EXPECT_EQ(here.second, next.first) << i << ", padding " << padding;
        }
    }
}

TEST(BodyConversion, AnEdgeBackToItsVertexIsTakenBeforeLeavingIt) {
    // e runs A to B and ends at (1, 0); f leaves B for A, c is closed at B. Left behind at B's
    // last visit, c would be chained after the wire's end and the wire would jump.
    struct Case {
        const char* what;
        std::string curve2ds;
        std::vector<std::pair<int, int>> ends;
        std::vector<int> order;
        std::vector<int> chain;  // edge numbers in chain order
    };
    const std::vector<Case> cases = {
        {"c and f start at the same (u, v)",
         "Curve2ds 3\n1 0 0 1 0\n1 1 0 -1 0\n1 1 0 0 1\n",
         {{0, 1}, {1, 0}, {1, 1}},
         {0, 1, 2},
         {0, 2, 1}},
        {"c starts a little farther than f: still c, nothing comes back to B",
         "Curve2ds 3\n1 0 0 1 0\n1 1 0 -1 0\n1 1 1e-06 0 1\n",
         {{0, 1}, {1, 0}, {1, 1}},
         {0, 1, 2},
         {0, 2, 1}},
        {"g comes back to B after f: f, the nearer, goes first and c follows g",
         "Curve2ds 4\n1 0 0 1 0\n1 1 0 -1 0\n1 0 0 1 1e-06\n1 1 1e-06 0 1\n",
         {{0, 1}, {1, 0}, {0, 1}, {1, 1}},
         {0, 1, 2, 3},
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        for (const std::size_t padding : {std::size_t{0}, kLongWirePadding}) {
            const TwoVertexWire w = chain_two_vertex_wire(c.curve2ds, c.ends, c.order, padding);
            ASSERT_EQ(w.edges.size(), c.ends.size()) << c.what;
            std::vector<std::uint64_t> expected;
            for (const int k : c.chain) expected.push_back(w.edges[k]);
            EXPECT_EQ(w.chain, expected) << c.what << ", padding " << padding;
        }
    }
}

TEST(BodyConversion, ARimRunBackOverThroughACollapsedEdgeIsRunOnce) {
    // On the plane: d, closed at A, runs (2, 0) to (0, 0); e1, e2, e3 go round the unit square
    // from A through B and C back to A at (1, 0); r, closed at A, runs (1, 0) to (2, 0), where d
    // takes the wire straight back. With d marked as collapsed, r is dropped and d starts at
    // (1, 0); unmarked, the wire stays as the file has it.
    for (const bool marked : {true, false}) {
        Shapes shapes;
        const std::size_t a = shapes.vertex(0, 0, 0);
        const std::size_t b = shapes.vertex(0, 1, 0);
        const std::size_t c = shapes.vertex(1, 1, 0);
        const std::size_t d = shapes.add(
            fmt::format("Ed\n 1e-07 1 1 {}\n2  1 1 0 0 2\n0\n\n0101100\n", marked ? 1 : 0),
            {{a, '+'}, {a, '-'}});
        const std::size_t e1 = shapes.edge("2  2 1 0 0 1\n", a, b);
        const std::size_t e2 = shapes.edge("2  3 1 0 0 1\n", b, c);
        const std::size_t e3 = shapes.edge("2  4 1 0 0 1\n", c, a);
        const std::size_t r = shapes.edge("2  5 1 0 0 1\n", a, a);
        const std::size_t wire = shapes.add("Wi\n\n0101000\n", {{d}, {e1}, {e2}, {e3}, {r}});
        const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
        const BrepDocument document =
            parse(shapes.text(face,
                              "Curve2ds 5\n1 2 0 -1 0\n1 0 0 0 1\n1 0 1 1 0\n1 1 1 0 -1\n"
                              "1 1 0 1 0\nSurfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
        auto body = convert_brep_document(document, face);
        ASSERT_TRUE(body);
        const std::uint64_t loop = body->faces[0].loops[0];
        const auto expected = marked ? std::vector<std::uint64_t>{d, e1, e2, e3}
                                     : std::vector<std::uint64_t>{d, e1, e2, e3, r};
        EXPECT_EQ(loop_edges(document, face, loop), expected) << marked;
        const BrepTrim& first = body->trims[body->loops[loop].trims[0]];
        const auto& line = std::get<Curve::Line>(body->pcurves.at(*first.pcurve)->kind);
        EXPECT_EQ(line.start.x, marked ? 1.0 : 2.0);
        EXPECT_EQ(line.end.x, 0.0);
    }
}

TEST(BodyConversion, WiresAreChainedWithinABudget) {
    // Edges listed past the budget of a wire: the uses past it are left out and named.
    Shapes shapes;
    const std::size_t a = shapes.vertex(0, 0, 0);
    std::vector<Shapes::Child> uses;
    while (uses.size() < kMaxWireEdgeUses + 5) {
        const std::size_t e = shapes.edge("2  1 1 0 0 1\n", a, a);
        uses.insert(uses.end(), 2, Shapes::Child{e});
    }
    const std::size_t wire = shapes.add("Wi\n\n0101000\n", uses);
    const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    const BrepDocument document =
        parse(shapes.text(face, "Curve2ds 1\n1 0 0 1 0\nSurfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
    auto body = convert_brep_document(document, face);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->loops[body->faces[0].loops[0]].trims.size(), kMaxWireEdgeUses);
    EXPECT_EQ(body->skipped_geometry,
              (std::vector<std::string>{"edge uses past the budget of one wire"}));
}

TEST(BodyConversion, AWireUsesOneEdgeAtOneLocationTwiceAtMost) {
    // Five uses of one edge: the two first stay, the rest are named; the same edge at another
    // location is another edge and keeps its own two uses.
    Shapes shapes;
    const std::size_t a = shapes.vertex(0, 0, 0);
    const std::size_t e = shapes.edge("2  1 1 0 0 1\n", a, a);
    std::vector<Shapes::Child> uses(5, Shapes::Child{e});
    uses.insert(uses.end(), 3, Shapes::Child{e, '+', 1});
    const std::size_t wire = shapes.add("Wi\n\n0101000\n", uses);
    const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    const BrepDocument document =
        parse(shapes.text(face, "Locations 1\n1\n 1 0 0 0\n 0 1 0 1\n 0 0 1 0\n"
                                "Curve2ds 1\n1 0 0 1 0\nSurfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
    auto body = convert_brep_document(document, face);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->loops[body->faces[0].loops[0]].trims.size(), 4u);
    EXPECT_EQ(body->skipped_geometry,
              (std::vector<std::string>{"uses of one edge past its second in one wire"}));
}

TEST(BodyConversion, TrimsTakeTheirPlacesInTheChain) {
    // The square's edges listed in orders whose chain moves them in cycles of two and three, on
    // a plane and on a mirrored surface (the chain reversed). The chain starts with the edge
    // listed first and follows the square.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}, {0, 3, 2, 1}};
    for (const bool mirrored : {false, true}) {
        for (const std::vector<int>& order : orders) {
            Shapes shapes;
            std::vector<std::size_t> edges;
            const std::size_t face = square_face(shapes, 1, order, &edges);
            const std::string surface = mirrored ? "Surfaces 1\n2 0 0 0 0 0 1 1 0 0 0 -1 0 2\n"
                                                 : "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n";
            const BrepDocument document =
                parse(shapes.text(face, std::string(kSquarePcurves) + surface));
            std::vector<std::uint64_t> expected;
            for (int k = 0; k < 4; ++k) expected.push_back(edges[(order[0] + k) % 4]);
            if (mirrored) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(loop_edges(document, face, 0), expected)
                << fmt::format("{}, mirrored {}", fmt::join(order, " "), mirrored);
        }
    }
}

TEST(BodyConversion, MirroredSurfacesReverseTheChain) {
    Shapes shapes;
    std::vector<std::size_t> edges;
    const std::size_t face = square_face(shapes, 1, {0, 1, 2, 3}, &edges);
    // A left-handed cylinder placement: mirrored, v negated in the parameter map.
    const BrepDocument document = parse(shapes.text(
        face, std::string(kSquarePcurves) + "Surfaces 1\n2 0 0 0 0 0 1 1 0 0 0 -1 0 2\n"));
    auto body = convert_brep_document(document, face);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->faces[0].reversed, 1);
    const std::size_t loop = body->faces[0].loops[0];
    EXPECT_EQ(loop_edges(document, face, loop),
              (std::vector<std::uint64_t>{edges[3], edges[2], edges[1], edges[0]}));
    for (std::uint64_t t : body->loops[loop].trims) EXPECT_EQ(body->trims[t].reversed, 1);
    // The second edge ran from (1, 0) to (1, 1): mapped, to (1, -1).
    const Curve& right = *brep_pcurve(*body, body->trims[body->loops[loop].trims[2]].pcurve);
    EXPECT_EQ(curve_point(right, 1.0), (Vec3{1, -1, 0}));
}

TEST(BodyConversion, SeamsAndEdgesInSpace) {
    Shapes shapes;
    // A cylinder side: bottom circle, seam, top circle, seam reversed. The seam's two
    // parameter curves are u = 0 (forward) and u = 2π (reversed); the top runs from u = 2π
    // back to 0.
    const std::string curves2d =
        "Curve2ds 4\n1 0 0 1 0\n1 6.283185307179586 0 0 1\n1 0 0 0 1\n1 6.283185307179586 1 -1 0\n";
    const std::size_t v0 = shapes.vertex(1, 0, 0);
    const std::size_t v1 = shapes.vertex(1, 0, 1);
    const std::size_t bottom = shapes.edge("2  1 1 0 0 6.283185307179586\n", v0, v0);
    const std::size_t seam = shapes.edge("3  3 2C0 1 0 0 1\n", v0, v1);
    const std::size_t top = shapes.edge("2  4 1 0 0 6.283185307179586\n", v1, v1);
    const std::size_t wire =
        shapes.add("Wi\n\n0101000\n", {{bottom}, {seam, '-'}, {top, '-'}, {seam}});
    const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    // An edge with only a circle in space, in a second wire under a translation.
    const std::size_t loose = shapes.edge("1  1 0 0 6.283185307179586\n", v0, v0);
    const std::size_t wire2 = shapes.add("Wi\n\n0101000\n", {{loose}});
    const std::size_t face2 =
        shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire2}, {wire2, '+', 1}});
    const std::size_t shell = shapes.add("Sh\n\n0101000\n", {{face2}, {face}});
    const BrepDocument document = parse(shapes.text(
        shell, "Locations 1\n1 1 0 0 5 0 1 0 0 0 0 1 0\nCurves 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 1\n" +
                   curves2d + "Surfaces 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 1\n"));
    auto body = convert_brep_document(document, shell);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->faces.size(), 2u);

    // Bottom, the seam up; at the top vertex the top circle (its reversed use starts at the
    // seam's (u, v) end) rather than the seam back down; then the seam down.
    const std::size_t side = body->faces[0].loops[0];
    EXPECT_EQ(loop_edges(document, shell, side),
              (std::vector<std::uint64_t>{bottom, seam, top, seam}));
    const auto& trims = body->loops[side].trims;
    // The seam's two uses are one edge; the circles are two others.
    EXPECT_EQ(body->trims[trims[1]].edge, body->trims[trims[3]].edge);
    EXPECT_NE(body->trims[trims[0]].edge, body->trims[trims[2]].edge);
    const Curve& forward_seam = *brep_pcurve(*body, body->trims[trims[1]].pcurve);
    const Curve& reversed_seam = *brep_pcurve(*body, body->trims[trims[3]].pcurve);
    EXPECT_EQ(curve_point(forward_seam, 0.0).x, 0.0);
    EXPECT_NEAR(curve_point(reversed_seam, 0.0).x, 2 * std::numbers::pi, 1e-12);
    EXPECT_EQ(body->trims[trims[1]].reversed, 0);
    EXPECT_EQ(body->trims[trims[3]].reversed, 1);

    // The circle in space: sampled points and the exact curve where no placement moves it.
    const auto& loops = body->faces[1].loops;
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(body->loops[loops[1]].kind, LoopKind::Inner);
    const BrepTrim& plain = body->trims[body->loops[loops[0]].trims[0]];
    const BrepTrim& moved = body->trims[body->loops[loops[1]].trims[0]];
    EXPECT_FALSE(plain.pcurve);
    EXPECT_EQ(plain.t0, 0.0);
    EXPECT_EQ(plain.t1, 0.0);
    EXPECT_TRUE(brep_space_curve(*body, plain.space_curve));
    EXPECT_FALSE(moved.space_curve);
    const auto& points = *brep_point_list(*body, moved.point_list);
    ASSERT_GE(points.size(), 8u);
    EXPECT_NEAR(points.front().x, 6.0, 1e-12);
    EXPECT_NEAR(points[points.size() / 2].x, 4.0, 1e-2);
}

TEST(BodyConversion, PolylinePcurvesAndPlacedSurfaces) {
    Shapes shapes;
    // A degree-1 parameter curve with knots 0 0 1 2 2 over (0, 2) gets three points and, with
    // no placement, its edge's curve in space.
    const std::size_t v0 = shapes.vertex(0, 0, 0);
    const std::size_t poly = shapes.edge("1  1 0 0 2\n2  1 1 0 0 2\n", v0, v0);
    const std::size_t wire = shapes.add("Wi\n\n0101000\n", {{poly}});
    const std::size_t bezier_face = shapes.add("Fa\n0  1e-07 1 1\n\n0111000\n", {{wire}});
    const std::size_t shell = shapes.add("Sh\n\n0101000\n", {{bezier_face}});
    const std::string sections =
        "Locations 1\n1 1 0 0 0 0 1 0 0 0 0 1 3\n"
        "Curves 1\n1 0 0 0 1 0 0\n"
        "Curve2ds 1\n7 0 0 1 3 3 0 0 1 0 1 1 0 2 1 1 2 2\n"
        "Surfaces 1\n8 0 0 1 1 0 0 0 0 1 0 1 0 0 1 1 0\n";
    const BrepDocument document = parse(shapes.text(shell, sections));
    auto body = convert_brep_document(document, shell);
    ASSERT_TRUE(body);
    // The B-spline surface under its location (z + 3) is placed, not dropped.
    EXPECT_TRUE(body->skipped_geometry.empty());
    const Surface& surface = *brep_face_surface(*body, body->faces[0]);
    EXPECT_EQ(surface_point(surface, 1.0, 1.0), (Vec3{1, 1, 3}));
    const BrepTrim& trim = body->trims[body->loops[body->faces[0].loops[0]].trims[0]];
    const auto& points = *brep_point_list(*body, trim.point_list);
    EXPECT_EQ(points, (std::vector<Vec3>{{0, 0, 3}, {1, 0, 3}, {1, 1, 3}}));
    // The surface's location is not the edge's: the curve in space stays attached.
    EXPECT_TRUE(brep_space_curve(*body, trim.space_curve));
}

TEST(BodyConversion, PolylineTrimsOfOneEdgeTakeItsCurveAsPlaced) {
    Shapes shapes;
    // Two faces on one polyline edge, and the first again under a location (z + 3): each trim
    // carries the edge's line as its own face is placed.
    const std::size_t v0 = shapes.vertex(0, 0, 0);
    const std::size_t poly = shapes.edge("1  1 0 0 2\n2  1 1 0 0 2\n", v0, v0);
    const std::size_t wire = shapes.add("Wi\n\n0101000\n", {{poly}});
    const std::size_t first = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    const std::size_t second = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    const std::size_t shell =
        shapes.add("Sh\n\n0101000\n", {{first}, {second}, {first, '+', 1}});
    const BrepDocument document = parse(shapes.text(
        shell,
        "Locations 1\n1 1 0 0 0 0 1 0 0 0 0 1 3\nCurves 1\n1 0 0 0 1 0 0\n"
        "Curve2ds 1\n7 0 0 1 3 3 0 0 1 0 1 1 0 2 1 1 2 2\n"
        "Surfaces 1\n8 0 0 1 1 0 0 0 0 1 0 1 0 0 1 1 0\n"));
    BodyOrigin origin;
    BodyRequest request;
    request.origin = &origin;
    const auto converted = convert_brep_body(document, shell, request);
    ASSERT_TRUE(converted.body);
    const TrimmedBrep& body = *converted.body;
    ASSERT_EQ(body.faces.size(), 3u);
    int placed = 0;
    for (std::size_t f = 0; f < 3; ++f) {
        const BrepTrim& trim = body.trims[body.loops[body.faces[f].loops[0]].trims[0]];
        const Curve* curve = brep_space_curve(body, trim.space_curve);
        ASSERT_TRUE(curve);
        const double z = origin.faces[f].placement.origin.z;
        placed += z == 3.0 ? 1 : 0;
        const auto& line = std::get<Curve::Line>(curve->kind);
        EXPECT_EQ(line.start, (Vec3{0, 0, z}));
        EXPECT_EQ(line.end, (Vec3{2, 0, z}));
    }
    EXPECT_EQ(placed, 1);
}

TEST(BodyConversion, RevolutionDomainAndSharedShapes) {
    Shapes shapes;
    const std::size_t v0 = shapes.vertex(0, 0, 0);
    const std::size_t low = shapes.edge("2  1 1 0 0 6.283185307179586\n", v0, v0);
    const std::size_t high = shapes.edge("2  2 1 0 0 6.283185307179586\n", v0, v0);
    const std::size_t wire = shapes.add("Wi\n\n0101000\n", {{low}, {high}});
    const std::size_t face = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{wire}});
    // One face reached three times: twice under the same location (one instance, taken under
    // the later reference) and once under another (a second instance).
    const std::size_t compound =
        shapes.add("Sh\n\n0101000\n", {{face, '+', 1}, {face, '+', 2}, {face, '-', 2}});
    const BrepDocument document = parse(shapes.text(
        compound,
        "Locations 2\n1 1 0 0 10 0 1 0 0 0 0 1 0\n1 1 0 0 20 0 1 0 0 0 0 1 0\n"
        "Curve2ds 2\n1 0 0.25 1 0\n1 0 0.5 1 0\nSurfaces 1\n7 0 0 0 0 0 1 1 1 0 0 0 0 1\n"));
    auto body = convert_brep_document(document, compound);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->faces.size(), 2u);
    EXPECT_EQ(body->faces[0].reversed, 1);
    EXPECT_EQ(body->faces[1].reversed, 0);
    EXPECT_EQ(
        std::get<Surface::Revolution>(brep_face_surface(*body, body->faces[1])->kind).axis_origin,
        (Vec3{10, 0, 0}));
    const auto& revolution =
        std::get<Surface::Revolution>(brep_face_surface(*body, body->faces[0])->kind);
    EXPECT_EQ(revolution.profile_params, (std::pair{0.25, 0.5}));
    const auto& profile = std::get<Curve::Line>(revolution.profile.kind);
    EXPECT_EQ(profile.start, (Vec3{21, 0, 0.25}));
    EXPECT_EQ(profile.end, (Vec3{21, 0, 0.5}));
    EXPECT_EQ(revolution.axis_origin, (Vec3{20, 0, 0}));
}

TEST(BodyNodes, TopMostShapesWithFacesBecomeBodies) {
    Shapes shapes;
    const auto [compound, solid2] = two_square_solids(shapes);
    const BrepDocument document = parse(
        shapes.text(compound, std::string("Locations 1\n1 1 0 0 7 0 1 0 0 0 0 1 0\n") +
                                  kSquarePcurves + "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
    auto bodies = convert_body_nodes(document);
    ASSERT_TRUE(bodies) << bodies.error();
    ASSERT_EQ(bodies->bodies.size(), 2u);
    const ShapeNode& second = bodies->nodes[bodies->bodies[1].node];
    EXPECT_EQ(second.shape, solid2);
    EXPECT_EQ(second.placement.origin, (Vec3{7, 0, 0}));
    EXPECT_EQ(bodies->bodies[1].body->faces.size(), 1u);
}

// Bodies that share B-spline parameter curve records each get the whole curves, whether the
// records are copied out of the document or moved: the first body a copy, the last the record.
TEST(BodyNodes, BodiesSharingParameterCurvesEachGetThemWhole) {
    Shapes shapes;
    const std::size_t compound = two_square_solids(shapes).first;
    const std::string text =
        shapes.text(compound,
                    "Locations 1\n1 1 0 0 7 0 1 0 0 0 0 1 0\n"
                    "Curve2ds 4\n7 0 0 1 2 2 0 0 1 0 0 2 1 2\n7 0 0 1 2 2 1 0 1 1 0 2 1 2\n"
                    "7 0 0 1 2 2 1 1 0 1 0 2 1 2\n7 0 0 1 2 2 0 1 0 0 0 2 1 2\n"
                    "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n");
    const std::vector<Vec3> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const auto expect_square_pcurves = [&](const BrepBodies& bodies) {
        ASSERT_EQ(bodies.bodies.size(), 2u);
        for (const BodyNode& node : bodies.bodies) {
            const TrimmedBrep& body = *node.body;
            ASSERT_EQ(body.trims.size(), 4u);
            for (std::size_t t = 0; t < 4; ++t) {
                SCOPED_TRACE(fmt::format("body of node {}, trim {}", node.node, t));
                ASSERT_TRUE(body.trims[t].pcurve);
                const auto& pcurve = body.pcurves[*body.trims[t].pcurve];
                ASSERT_TRUE(pcurve);
                const auto& nurbs = std::get<Curve::Nurbs>(pcurve->kind).curve;
                EXPECT_EQ(nurbs.poles, (std::vector<Vec3>{corners[t], corners[(t + 1) % 4]}));
                EXPECT_EQ(nurbs.knots, (std::vector<double>{0, 0, 1, 1}));
                EXPECT_EQ(nurbs.weights, (std::vector<double>{1, 1}));
            }
        }
    };
    const BrepDocument document = parse(text);
    auto copied = convert_body_nodes(document);
    ASSERT_TRUE(copied) << copied.error();
    expect_square_pcurves(*copied);
    EXPECT_EQ(document.curves2d.size(), 4u);

    BrepDocument taken_from = parse(text);
    auto taken = convert_body_nodes_taking_pcurves(taken_from);
    ASSERT_TRUE(taken) << taken.error();
    expect_square_pcurves(*taken);
    EXPECT_TRUE(taken_from.curves2d.empty());
}

// Bodies converted one after another on a thread, from different files whose records have
// the same numbers, each take their vertex points and edges from their own file.
TEST(BodyConversion, ConsecutiveBodiesKeepToTheirOwnRecords) {
    for (const std::vector<double>& radii :
         {std::vector<double>{1, 2}, {1, 2, 3, 4, 5, 6}, {3, 1, 3, 2, 2, 1, 4}}) {
        for (const double r : radii) {
            SCOPED_TRACE(fmt::format("disc of radius {}", r));
            // A disc bounded by one circle through one vertex.
            Shapes shapes;
            const std::size_t v = shapes.vertex(r, 0, 0);
            const std::size_t e = shapes.edge("2  1 1 0 0 6.283185307179586\n", v, v);
            const std::size_t w = shapes.add("Wi\n\n0101000\n", {{e}});
            const std::size_t f = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{w}});
            const BrepDocument document = parse(shapes.text(
                f, fmt::format("Curve2ds 1\n2 0 0 1 0 0 1 {}\nSurfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n",
                               r)));
            auto body = convert_brep_document(document, f);
            ASSERT_TRUE(body);
            ASSERT_EQ(body->trims.size(), 1u);
            ASSERT_TRUE(body->trim_ends.contains(0));
            EXPECT_EQ(body->trim_ends.at(0), (std::pair{Vec3{r, 0, 0}, Vec3{r, 0, 0}}));
            EXPECT_EQ(body->trims[0].edge, 0u);
        }
    }
}

// Nodes that show one shape with one orientation share one body and one set of mesh faces,
// whether the body borrows B-spline parameter curves (and so is finished last) or not; the
// other orientation is a body of its own. The bodies come in node order.
TEST(BodyNodes, NodesOfOneShapeAndOrientationShareOneBody) {
    Shapes shapes;
    const auto solid = [&shapes](int first_pcurve) {
        const std::size_t face = square_face(shapes, 1, {0, 1, 2, 3}, nullptr, first_pcurve);
        return shapes.add("So\n\n0101000\n", {{shapes.add("Sh\n\n0101000\n", {{face}})}});
    };
    const std::size_t lines = solid(1);
    const std::size_t splines = solid(5);
    const std::size_t compound = shapes.add(
        "Co\n\n0101000\n",
        {{splines}, {lines}, {splines, '+', 1}, {lines, '-'}, {lines, '+', 1}, {splines, '-', 1}});
    const BrepDocument document = parse(shapes.text(
        compound, std::string("Locations 1\n1 1 0 0 7 0 1 0 0 0 0 1 0\n") +
                      "Curve2ds 8\n1 0 0 1 0\n1 1 0 0 1\n1 1 1 -1 0\n1 0 1 0 -1\n"
                      "7 0 0 1 2 2 0 0 1 0 0 2 1 2\n7 0 0 1 2 2 1 0 1 1 0 2 1 2\n"
                      "7 0 0 1 2 2 1 1 0 1 0 2 1 2\n7 0 0 1 2 2 0 1 0 0 0 2 1 2\n"
                      "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"));
    auto bodies = convert_body_nodes(document);
    ASSERT_TRUE(bodies) << bodies.error();
    ASSERT_EQ(bodies->bodies.size(), 6u);
    const struct {
        std::size_t shape;
        bool reversed;
        std::size_t same_body_as;  // the first body node showing it
        bool splines;
    } expected[] = {{splines, false, 0, true}, {lines, false, 1, false},
                    {splines, false, 0, true}, {lines, true, 3, false},
                    {lines, false, 1, false},  {splines, true, 5, true}};
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(fmt::format("body node {}", k));
        const BodyNode& b = bodies->bodies[k];
        if (k > 0) {
            EXPECT_LT(bodies->bodies[k - 1].node, b.node);
        }
        const ShapeNode& node = bodies->nodes[b.node];
        EXPECT_EQ(node.shape, expected[k].shape);
        EXPECT_EQ(node.reversed, expected[k].reversed);
        const BodyNode& first = bodies->bodies[expected[k].same_body_as];
        EXPECT_EQ(b.body.get(), first.body.get());
        EXPECT_EQ(b.mesh_faces.get(), first.mesh_faces.get());
        for (std::size_t j = 0; j < k; ++j) {
            if (expected[j].same_body_as != expected[k].same_body_as) {
                EXPECT_NE(bodies->bodies[j].body.get(), b.body.get());
            }
        }
        ASSERT_TRUE(b.mesh_faces && b.mesh_faces->body);
        EXPECT_EQ(b.mesh_faces->body->get(), b.body.get());
        EXPECT_EQ(b.mesh_faces->face_shapes.size(), 1u);
        ASSERT_EQ(b.body->faces.size(), 1u);
        EXPECT_EQ(b.body->faces[0].reversed, expected[k].reversed ? 1 : 0);
        ASSERT_EQ(b.body->trims.size(), 4u);
        for (const BrepTrim& trim : b.body->trims) {
            ASSERT_TRUE(trim.pcurve);
            const auto& pcurve = b.body->pcurves[*trim.pcurve];
            ASSERT_TRUE(pcurve);
            EXPECT_EQ(std::holds_alternative<Curve::Nurbs>(pcurve->kind), expected[k].splines);
        }
    }
}

// Discs bounded by periodic B-spline parameter curves, each disc's in a record of its own: the
// second record is the first bit for bit, the third differs only in the sign of a zero, the
// fourth does not unroll. Every trim has the unrolled curve of its own record, whether the
// records are copied or taken, and the fourth disc is left out with its reason.
TEST(BodyNodes, PeriodicParameterCurvesUnrollPerRecordBits) {
    // A rational circle of radius 5 about the origin; the knots of the last one span no period.
    const auto circle = [](std::string_view first_y, std::string_view knots) {
        return fmt::format(
            "7 1 1  2 6 4  5 {}  1 5 8.6602540378443837  0.5 -2.4999999999999991 "
            "4.3301270189221936  1 -9.9999999999999982 1.2246467991473531e-15  0.5 "
            "-2.5000000000000022 -4.3301270189221919  1 4.999999999999992 -8.6602540378443891  "
            "0.5\n {}\n",
            first_y, knots);
    };
    const std::string_view period =
        "0 2 2.0943951023931953 2 4.1887902047863905 2 6.2831853071795862 2";
    const std::string curve2ds = "Curve2ds 4\n" + circle("0", period) + circle("0", period) +
                                 circle("-0", period) + circle("0", "0 2 0 2 0 2 0 2");
    Shapes shapes;
    std::vector<Shapes::Child> discs;
    for (int record = 1; record <= 4; ++record) {
        const std::size_t v = shapes.vertex(5, 0, 0);
        const std::size_t e =
            shapes.edge(fmt::format("2  {} 1 0 0 6.2831853071795862\n", record), v, v);
        const std::size_t w = shapes.add("Wi\n\n0101000\n", {{e}});
        const std::size_t f = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{w}});
        discs.push_back({shapes.add("Sh\n\n0101000\n", {{f}})});
    }
    const std::string text = shapes.text(shapes.add("Co\n\n0101000\n", discs),
                                         curve2ds + "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n");
    const BrepDocument reference = parse(text);
    ASSERT_EQ(reference.curves2d.size(), 4u);
    std::vector<std::optional<NurbsCurve>> unrolled;
    for (const CurveRecord& r : reference.curves2d)
        unrolled.push_back(unroll_periodic_curve(std::get<CurveRecord::Nurbs>(r.kind).curve));
    ASSERT_TRUE(unrolled[0] && unrolled[2]);
    ASSERT_FALSE(unrolled[3]);
    const auto bits = [](const std::vector<Vec3>& poles) {
        std::vector<std::array<std::uint64_t, 3>> out;
        for (const Vec3& p : poles)
            out.push_back({std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                           std::bit_cast<std::uint64_t>(p.z)});
        return out;
    };
    ASSERT_NE(bits(unrolled[0]->poles), bits(unrolled[2]->poles));

    const auto check = [&](const BrepBodies& bodies) {
        // The fourth disc's shell and face nodes, each naming it once.
        EXPECT_EQ(bodies.skipped.size(), 2u);
        for (const SkippedBodyNode& s : bodies.skipped) {
            EXPECT_EQ(s.skipped,
                      std::vector<std::string>{"periodic B-spline curve that cannot be unrolled"});
        }
        std::size_t with_pcurve = 0;
        for (const BodyNode& node : bodies.bodies) {
            for (const BrepTrim& trim : node.body->trims) {
                if (!trim.pcurve || !node.body->pcurves[*trim.pcurve]) continue;
                ++with_pcurve;
                // Discs 1 to 3 come in order; disc 4's trim has no parameter curve.
                const std::size_t record = with_pcurve - 1;
                ASSERT_LT(record, 3u);
                const auto& curve =
                    std::get<Curve::Nurbs>(node.body->pcurves[*trim.pcurve]->kind).curve;
                EXPECT_EQ(bits(curve.poles), bits(unrolled[record]->poles)) << "disc " << record;
                EXPECT_EQ(curve.weights, unrolled[record]->weights);
                EXPECT_EQ(curve.knots, unrolled[record]->knots);
            }
        }
        EXPECT_EQ(with_pcurve, 3u);
    };
    const BrepDocument copied_from = parse(text);
    auto copied = convert_body_nodes(copied_from);
    ASSERT_TRUE(copied) << copied.error();
    check(*copied);
    BrepDocument taken_from = parse(text);
    auto taken = convert_body_nodes_taking_pcurves(taken_from);
    ASSERT_TRUE(taken) << taken.error();
    check(*taken);
}

// A straight edge in space, without a parameter curve on its face, has the points that the
// adaptive sampler gives its line: near the origin and far from it, long and short, with a
// scaled direction and a range that does not start at 0.
TEST(BodyConversion, StraightEdgesInSpaceAsTheSamplerGivesThem) {
    struct Case {
        Vec3 origin, direction;
        double first, last;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {1, 0, 0}, 0, 1},
        {{0.1, -0.2, 0.3}, {0.6, 0.8, 0}, -3, 7},
        {{1e6, -2e6, 3e5}, {0, 0.6, -0.8}, 0, 10},
        {{1e-3, 1e-3, 0}, {1, 1, 1}, 0, 1e-5},
        {{1e6, 1e6, 1e6}, {1, 0, 0}, 0, 1e-4},  // short for its place: the sampler decides
        {{0, 0, 0}, {3, 4, 0}, 0.5, 0.5},       // a point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("line at ({}, {}, {}) over [{}, {}]", c.origin.x, c.origin.y,
                                 c.origin.z, c.first, c.last));
        Shapes shapes;
        // Vertices away from the line's ends, so its points are not replaced by theirs.
        const std::size_t a = shapes.vertex(-50, -50, -50);
        const std::size_t b = shapes.vertex(50, 50, 50);
        const std::size_t e = shapes.edge(fmt::format("1  1 0 {} {}\n", c.first, c.last), a, b);
        const std::size_t w = shapes.add("Wi\n\n0101000\n", {{e}});
        const std::size_t f = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{w}});
        const BrepDocument document = parse(shapes.text(
            f, fmt::format("Curves 1\n1 {} {} {} {} {} {}\nSurfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n",
                           c.origin.x, c.origin.y, c.origin.z, c.direction.x, c.direction.y,
                           c.direction.z)));
        auto body = convert_brep_document(document, f);
        ASSERT_TRUE(body);
        const BrepTrim& trim = body->trims.at(0);
        ASSERT_FALSE(trim.pcurve);
        const std::vector<Vec3>& points = *brep_point_list(*body, trim.point_list);

        NameList names;
        const auto line =
            convert_curve_record(document.curves[0], std::pair{c.first, c.last}, names);
        ASSERT_TRUE(line);
        const Curve& l = *line;
        const auto samples =
            flatten_param_range([&l](double t) { return curve_point(l, t); }, 0.0, 1.0);
        ASSERT_EQ(points.size(), samples.size());
        for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], samples[i].point);
    }
}

// A face on a B-spline surface whose trims run past the knot range by more than the slack,
// whether the control points of its trims settle it or their samples have to, gets its surface
// continued there by its end span (here the plane (u, v, 0)) and is no longer named as held at
// the range's edge; trims that run past by more than the range's own length keep it held, and
// named.
TEST(BodyConversion, TrimsPastTheKnotRange) {
    struct Case {
        const char* name;
        const char* first_pcurve;  // the bottom edge's parameter curve, (0, 0) to (1, 0)
        double scale;              // of the other three sides' square
        bool continued;
        bool named = false;
    };
    const std::vector<Case> cases = {
        {"within", "1 0 0 1 0", 1.0, false},
        {"past the range", "1 0 0 1 0", 1.5, true},
        {"past by less than the slack", "1 0 0 1 0", 1.0 + 1e-9, false},
        // Control points beyond the range, the curve within it (it peaks at v = 0.95).
        {"bulging control points", "7 0 0 2 3 2 0 0 0.5 1.9 1 0 0 3 1 3", 1.0, false},
        {"bulging past the range", "7 0 0 2 3 2 0 0 0.5 2.2 1 0 0 3 1 3", 1.0, true},
        {"far past the range", "1 0 0 1 0", 3.5, false, true},
    };
    constexpr const char* kName =
        "a B-spline face beyond its surface's knot range, held at the range's edge";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double k = c.scale;
        Shapes shapes;
        const std::size_t v[4] = {shapes.vertex(0, 0, 0), shapes.vertex(1, 0, 0),
                                  shapes.vertex(k, k, 0), shapes.vertex(0, k, 0)};
        std::vector<Shapes::Child> wire;
        for (int i = 0; i < 4; ++i) {
            wire.push_back(
                {shapes.edge(fmt::format("2  {} 1 0 0 1\n", i + 1), v[i], v[(i + 1) % 4])});
        }
        const std::size_t w = shapes.add("Wi\n\n0101000\n", wire);
        const std::size_t f = shapes.add("Fa\n0  1e-07 1 0\n\n0111000\n", {{w}});
        const std::string curves2d =
            fmt::format("Curve2ds 4\n{}\n1 1 0 {} {}\n1 {} {} {} 0\n1 0 {} 0 {}\n", c.first_pcurve,
                        k - 1, k, k, k, -k, k, -k);
        const std::string surface =
            "Surfaces 1\n9 0 0 0 0 1 1 2 2 2 2 0 0 0 0 1 0 1 0 0 1 1 0 0 2 1 2 0 2 1 2\n";
        const BrepDocument document = parse(shapes.text(f, curves2d + surface));
        const auto converted = convert_brep_body(document, f, {});
        ASSERT_TRUE(converted.body);
        const bool named = std::find(converted.skipped.begin(), converted.skipped.end(), kName) !=
                           converted.skipped.end();
        EXPECT_EQ(named, c.named);
        const Surface& s = *brep_face_surface(*converted.body, converted.body->faces[0]);
        const SurfaceDomain d = surface_domain(s);
        if (c.continued) {
            EXPECT_GE(std::fmin(d.u1, d.v1), k - 1e-9);
            // Continued, not held at (1, 1, 0).
            EXPECT_LT(distance(surface_point(s, k, k), Vec3{k, k, 0.0}), 1e-12);
        } else {
            EXPECT_EQ(std::fmax(d.u1, d.v1), 1.0);
        }
    }
}

}  // namespace
}  // namespace quillmont::brep_file

namespace quillmont::brep_file {
namespace {

TEST(BodyConversion, InstancesAreBounded) {
    // Each level names the next twice, under a translation and under a turn: the placements
    // of the paths never repeat, so the instances double per level.
    Shapes shapes;
    const std::size_t depth = 20;
    std::vector<std::size_t> levels(depth + 1);
    levels[depth] = shapes.add("Fa\n0  1e-07 0 0\n\n0111000\n");
    for (std::size_t k = depth; k-- > 0;) {
        levels[k] =
            shapes.add("Co\n\n0101000\n", {{levels[k + 1], '+', 1}, {levels[k + 1], '+', 2}});
    }
    const BrepDocument document =
        parse(shapes.text(levels[0],
                          "Locations 2\n1 1 0 0 1 0 1 0 0 0 0 1 0\n"
                          "1 0.5403023058681398 -0.8414709848078965 0 0 0.8414709848078965 "
                          "0.5403023058681398 0 0 0 0 1 0\n"));
    bool exceeded = false;
    const auto faces = collect_faces(document, levels[0], &exceeded);
    EXPECT_TRUE(exceeded);
    EXPECT_LE(faces.size(), kMaxShapeInstances);
    EXPECT_GE(faces.size(), 1000u);
}

}  // namespace
}  // namespace quillmont::brep_file
