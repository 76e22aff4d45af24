// Sections read on worker threads give the document of the one-thread read, bit for bit, and
// where the file is not what the split assumes, the same error.

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::brep_file {
namespace {

// Every value of a document as words: reals by bit pattern, optionals and variants with
// their state, lists with their lengths.
struct Digest {
    // Two documents are equal here when these words are. Since the sequence carries no field
    // names, anything of variable size or form must first write its length, state or index, or
    // different documents could give the same words.
    std::vector<std::uint64_t> words;

    void add(std::uint64_t v) { words.push_back(v); }
    // Comparing bits tells -0 from +0 and lets a NaN equal an identical NaN, neither of which `==`
    // on doubles does.
    void add(double v) { words.push_back(std::bit_cast<std::uint64_t>(v)); }
    void add(const Vec3& p) {
        add(p.x);
        add(p.y);
        add(p.z);
    }
    void add(const Transform& t) {
        add(t.x);
        add(t.y);
        add(t.z);
        add(t.origin);
    }
    void add(const AxisPlacement& a) {
        add(a.origin);
        add(a.axis);
        add(a.x_direction);
        add(a.y_direction);
    }
    template <typename T>
    void add(std::span<const T> list) {
        // The length keeps neighbouring lists apart: {1}, {2, 3} gives 1 1 2 2 3, while {1, 2},
        // {3} gives 2 1 2 1 3. Without it both would be 1 2 3.
        add(std::uint64_t{list.size()});
        for (const T& v : list) add(v);
    }
    template <typename T>
    void add(const std::vector<T>& list) {
        add(std::span<const T>(list));
    }
    template <typename T, std::size_t N>
    void add(const std::array<T, N>& a) {
        // No length is written, as N is part of the type and cannot differ between two reads.
        for (const T& v : a) add(v);
    }
    // Without this overload a 32-bit value would convert equally well to std::uint64_t and to
    // double, and the call would be ambiguous.
    void add(std::uint32_t v) { add(std::uint64_t{v}); }
    void add(const std::optional<std::size_t>& v) {
        // An empty optional gives the single word 0 and one holding 0 gives 1 0, so a missing
        // index is not mistaken for the first entry.
        add(std::uint64_t{v.has_value()});
        if (v) add(std::uint64_t{*v});
    }
    void add(const NurbsCurve& c) {
        add(c.poles);
        add(c.weights);
        add(c.knots);
        add(std::uint64_t{c.degree});
    }
    void add(const NurbsSurface& s) {
        add(s.poles);
        add(s.weights);
        add(s.knots_u);
        add(s.knots_v);
        for (std::uint64_t v : {s.degree_u, s.degree_v, s.count_u, s.count_v}) add(v);
    }
    void add(const CurveRecord& r) {
        // The index goes first because some kinds share a branch below: an ellipse and a hyperbola
        // with the same numbers differ only in this word.
        add(std::uint64_t{r.kind.index()});
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, CurveRecord::Line>) {
                    add(k.origin);
                    add(k.direction);
                } else if constexpr (std::is_same_v<K, CurveRecord::Circle>) {
                    add(k.origin), add(k.axis), add(k.x_direction), add(k.radius);
                } else if constexpr (std::is_same_v<K, CurveRecord::Ellipse> ||
                                     std::is_same_v<K, CurveRecord::Hyperbola>) {
                    add(k.origin), add(k.axis), add(k.x_direction);
                    add(k.major_radius), add(k.minor_radius);
                } else if constexpr (std::is_same_v<K, CurveRecord::Parabola>) {
                    add(k.origin), add(k.axis), add(k.x_direction), add(k.focal);
                } else if constexpr (std::is_same_v<K, CurveRecord::Nurbs>) {
                    add(k.curve), add(std::uint64_t{k.periodic});
                } else if constexpr (std::is_same_v<K, CurveRecord::Trimmed>) {
                    // The basis is followed into its own record, recursively for nested ones. Its
                    // address would differ between two reads of the same text, so only its content
                    // may enter the digest.
                    add(k.first), add(k.last), add(*k.basis);
                } else {
                    // This branch takes whatever kind is not named above, so a new alternative
                    // needs its own branch unless it has exactly these members; otherwise it does
                    // not compile, or leaves fields uncompared.
                    add(k.distance), add(k.direction), add(*k.basis);
                }
            },
            r.kind);
    }
    void add(const SurfaceRecord& r) {
        // As with curves, the index separates kinds that share a branch, here the cylinder and the
        // sphere.
        add(std::uint64_t{r.kind.index()});
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, SurfaceRecord::Plane>) {
                    add(k.placement);
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Cylinder> ||
                                     std::is_same_v<K, SurfaceRecord::Sphere>) {
                    add(k.placement), add(k.radius);
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Cone>) {
                    add(k.placement), add(k.radius), add(k.semi_angle);
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Torus>) {
                    add(k.placement), add(k.major_radius), add(k.minor_radius);
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Extrusion>) {
                    add(*k.basis), add(k.direction);
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Revolution>) {
                    add(*k.basis), add(k.location), add(k.direction);
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Nurbs>) {
                    add(k.surface), add(std::uint64_t{k.periodic_u}), add(std::uint64_t{k.periodic_v});
                } else if constexpr (std::is_same_v<K, SurfaceRecord::Trimmed>) {
                    add(*k.basis), add(k.u_first), add(k.u_last), add(k.v_first), add(k.v_last);
                } else {
                    add(*k.basis), add(k.distance);
                }
            },
            r.kind);
    }
    void add(const Polygon3d& p) { add(p.nodes), add(p.parameters), add(p.deflection); }
    void add(const PolygonOnTriangulation& p) {
        add(p.nodes), add(p.parameters), add(p.deflection);
    }
    void add(const Triangulation& t) {
        add(t.nodes), add(t.uv_nodes), add(t.triangles), add(t.normals), add(t.deflection);
    }
    void add(const ShapeRef& r) {
        add(std::uint64_t{r.shape}), add(std::uint64_t{static_cast<std::uint8_t>(r.orientation)});
        add(r.location);
    }
    void add(const EdgeRep& e) {
        // A kind other than the three below adds its index and nothing more, so differences inside
        // such a representation do not show in the digest.
        add(std::uint64_t{e.kind.index()});
        if (const auto* c = std::get_if<EdgeRep::Curve3d>(&e.kind)) {
            add(std::uint64_t{c->curve}), add(c->location), add(c->first), add(c->last);
        } else if (const auto* s = std::get_if<EdgeRep::CurveOnSurface>(&e.kind)) {
            add(std::uint64_t{s->pcurve}), add(s->pcurve2), add(std::uint64_t{s->surface});
            add(s->location), add(s->first), add(s->last);
        } else if (const auto* g = std::get_if<EdgeRep::Regularity>(&e.kind)) {
            add(std::uint64_t{g->surface1}), add(std::uint64_t{g->surface2});
        }
    }
    void add(const BrepShape& s) {
        add(std::uint64_t{static_cast<std::uint64_t>(s.kind)}), add(s.tolerance);
        add(std::uint64_t{s.point.has_value()});
        if (s.point) add(*s.point);
        add(std::uint64_t{s.natural_restriction});
        add(s.surface), add(s.location), add(s.triangulation);
        // Children are compared by what the list holds, not by where it is stored, since each
        // document has its own storage.
        add(s.edge_reps), add(s.children);
    }
    void add(const BrepDocument& d) {
        add(std::uint64_t{d.version});
        add(d.locations), add(d.curves2d), add(d.curves), add(d.surfaces), add(d.polygons3d);
        add(d.polygons_on_triangulations), add(d.triangulations), add(d.shapes);
        add(std::uint64_t{d.root.has_value()});
        if (d.root) add(*d.root);
    }
};

std::vector<std::uint64_t> digest(const BrepDocument& document) {
    Digest d;
    d.add(document);
    return d.words;
}

// The one-thread read and the read with sections on four threads, whatever the size.
void expect_same_read(std::string_view text, const std::string& what) {
    BrepReadOptions one;
    one.threads = 1;
    BrepReadOptions four;
    four.threads = 4;
    // With no lower limit on size even the short texts of the second test qualify for threads;
    // otherwise both reads might take the same path and the comparison would prove nothing.
    four.threaded_from_bytes = 0;
    const auto a = parse_brep_document(text, one);
    const auto b = parse_brep_document(text, four);
    // A fatal check leaves only this helper, so the caller's loop goes on to the next text.
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    // Past the check above both reads have failed, so there are no documents to digest and only
    // the messages are left to compare.
    if (!a) {
        EXPECT_EQ(a.error(), b.error()) << what;
        return;
    }
    // Compared as one truth value, so a failure names the text through `what` without printing the
    // word lists, which are long for a large file.
    EXPECT_TRUE(digest(*a) == digest(*b)) << what;
}

TEST(ThreadedRead, CorpusAsOneThread) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    for (const std::string& file : files) {
        const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / file);
        // Files that check_brep_text turns down are passed over, since this test is about how a
        // text is read and not about which ones are accepted.
        if (auto text = check_brep_text(bytes)) expect_same_read(*text, file);
    }
}

TEST(ThreadedRead, WrongSplitsFallBackToTheOneThreadRead) {
    // Each piece is well formed by itself: the curve is a line of kind 1 with origin and
    // direction, the surface a plane, the shapes a single vertex named as root. The cases break
    // only what lies between the pieces or the counts before them.
    const std::string head = "DBRep_DrawableShape\nCASCADE Topology V1, (c) Matra-Datavision\n";
    const std::string curve = "1 0 0 0 1 0 0\n";
    const std::string surface = "1 0 0 0 0 0 1 1 0 0 0 1 0\n";
    const std::string shapes = "TShapes 1\nVe\n1e-07 0 0 0\n0 0\n\n0101101\n*\n+1 0\n";
    const std::string cases[] = {
        // Sound: sections in any order, one repeated (the later one holds).
        head + "Locations 0\nCurves 1\n" + curve + "Surfaces 1\n" + surface + "Curves 2\n" + curve +
            curve + shapes,
        // A section name where a number belongs.
        head + "Curves 2\n" + curve + "1 Surfaces 0 0 1 0 0\nSurfaces 1\n" + surface + shapes,
        // A table that ends before the next name, and one that runs short of it.
        head + "Curves 1\n" + curve + "7\nSurfaces 1\n" + surface + shapes,
        head + "Curves 2\n" + curve + "Surfaces 1\n" + surface + shapes,
        // A section with a count of two-dimensional polygons, and one no reader knows.
        head + "Curves 1\n" + curve + "Polygons 2\nSurfaces 1\n" + surface + shapes,
        head + "Curves 1\n" + curve + "Surfaces 1\n" + surface + "Triangulations x\n" + shapes,
        // No TShapes at all.
        head + "Curves 1\n" + curve + "Surfaces 1\n" + surface,
    };
    // No case states whether it should be read or refused, only that both reads agree on the
    // document or on the error. The text doubles as the label, so a failure shows the whole input.
    for (const std::string& text : cases) expect_same_read(text, text);
}

}  // namespace
}  // namespace quillmont::brep_file
