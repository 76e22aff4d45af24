// Solid sections beside Open CASCADE's BRepAlgoAPI_Section on the same bodies: primitives in
// general position, tangent and coaxial pairs, and corpus bodies (read by our BRep reader and by
// Open CASCADE from the same file) cut by a plane, a cylinder and a sphere. Our bodies reach
// Open CASCADE through the modelling library's BRep text, so both sides section one geometry.
// Per row: section edges (our chains), total length, the relative length difference, the least
// time of each side in the same run and the ratio peer / ours (above 1: we are ahead).
//   anvilcrest_section_bench [--no-time] [--tolerance T (default 1e-3)] [text: only the cases
//                            whose name holds it]
// SECTION_BENCH_EDGES=1 also lists each of our chains and each of Open CASCADE's edges.
// With QUILLMONT_BENCH_DUMP_DIR set, each case's chains are also written there, every number
// in hexadecimal floating point, one file per case, so two builds' sections can be compared
// byte for byte.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/section/solid_section.hpp"
#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/brep_document.hpp"

#ifdef QUILLMONT_HAVE_OCCT
#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Section.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Elips.hxx>
#endif

namespace {

using namespace quillmont;
using namespace quillmont::anvilcrest;

constexpr double kPi = std::numbers::pi;

// Turns a kernel result into an optional and drops the error. A failed build travels on as an
// empty optional through moved() and turned() until main prints its row as "(not built)".
std::optional<TrimmedBrep> made(KernelResult<TrimmedBrep> r) {
    if (!r) return std::nullopt;
    return std::move(*r);
}

// Empty in gives empty out, so calls can be nested without a check at each step.
std::optional<TrimmedBrep> moved(const std::optional<TrimmedBrep>& b, Vec3 by) {
    return b ? made(translate_solid(*b, by)) : std::nullopt;
}

// The angle is in radians, and `through` is a point on the axis, the origin by default. A body
// already moved away from the axis therefore swings around it, so the order of moved() and
// turned() matters in the cases below.
std::optional<TrimmedBrep> turned(const std::optional<TrimmedBrep>& b, Vec3 axis, double angle,
                                  Vec3 through = {0, 0, 0}) {
    return b ? made(rotate_solid(*b, Axis{through, axis}, angle)) : std::nullopt;
}

std::optional<TrimmedBrep> corpus_body(const std::string& rel) {
    // The environment variable wins over the folder compiled in under the same name.
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::string path = std::string(root != nullptr ? root : QUILLMONT_CORPUS_DIR) + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    auto doc = brep_file::parse_brep_document(s);
    // An unopened file, text that does not parse and a document without a root shape all give the
    // same empty result, which cases() reports as "(not read)".
    if (!doc || !doc->root) return std::nullopt;
    return brep_file::convert_brep_document(*doc, doc->root->shape);
}

// The length of a chain: along its exact curve over its range, else along its points.
double chain_length(const SectionChain& c) {
    double sum = 0.0;
    if (c.curve) {
        // Chords cut corners, so the sum comes out slightly short on a curved chain. For a full
        // circle in 4096 equal steps the shortfall is about 1e-7 of the length, which puts a floor
        // under the relative differences worth reading.
        constexpr int kSteps = 4096;
        Vec3 prev = curve_point(*c.curve, c.t0);
        for (int k = 1; k <= kSteps; ++k) {
            // Multiplying by k before dividing keeps the arithmetic in double; `k / kSteps` on its
            // own would be an integer division, 0 for every step but the last. With t0 = 0, t1 = 2
            // and k = 1024 the parameter is 0.5.
            const Vec3 p = curve_point(*c.curve, c.t0 + (c.t1 - c.t0) * k / kSteps);
            sum += distance(prev, p);
            prev = p;
        }
        return sum;
    }
    // Starting at 1 lets an empty or one-point chain give 0 without a special case.
    for (std::size_t i = 1; i < c.points.size(); ++i) sum += distance(c.points[i - 1], c.points[i]);
    // Adds the segment from the last point back to the first. A unit square held as four points
    // gets 3 from the loop and 1 here. Two points are left out, since closing them would count the
    // same segment twice.
    if (c.closed && c.points.size() > 2) sum += distance(c.points.back(), c.points.front());
    return sum;
}

// An operand that could not be built stays in the list as an empty optional, so its case still
// gets a row instead of vanishing.
struct Case {
    std::string name;
    std::optional<TrimmedBrep> a;
    std::optional<TrimmedBrep> b;
    double tolerance;
};

#ifdef QUILLMONT_HAVE_OCCT
std::optional<TopoDS_Shape> occt_shape(const TrimmedBrep& body) {
    // The result object takes ownership of its body, so it is handed a clone and the caller's body
    // stays usable for the timed runs.
    auto solid = solid_from_result(KernelResult<TrimmedBrep>(trimmed_brep_clone(body)), "bench");
    if (!solid) return std::nullopt;
    const auto text = abi_brep({&*solid});
    if (!text) return std::nullopt;
    TopoDS_Shape shape;
    BRep_Builder builder;
    std::istringstream in(*text);
    try {
        BRepTools::Read(shape, in, builder);
    } catch (const Standard_Failure&) {
        return std::nullopt;
    }
    // A read can end without an exception and still leave no shape, so both outcomes are checked.
    if (shape.IsNull()) return std::nullopt;
    return shape;
}

// Zero edges with zero length is a valid answer, that the bodies do not meet. Failure is the empty
// optional around this struct.
struct OcctSection {
    int edges = 0;
    double length = 0.0;
};

std::optional<OcctSection> occt_section(const TopoDS_Shape& a, const TopoDS_Shape& b) {
    try {
        // Standard_True makes the constructor compute the section at once; otherwise Build() would
        // have to run before IsDone() and Shape().
        BRepAlgoAPI_Section section(a, b, Standard_True);
        if (!section.IsDone()) return std::nullopt;
        OcctSection out;
        for (TopExp_Explorer ex(section.Shape(), TopAbs_EDGE); ex.More(); ex.Next()) {
            ++out.edges;
            BRepAdaptor_Curve curve(TopoDS::Edge(ex.Current()));
            // Arc length is integrated numerically to the given tolerance, whereas chain_length
            // sums chords.
            out.length += GCPnts_AbscissaPoint::Length(curve, curve.FirstParameter(),
                                                       curve.LastParameter(), 1e-10);
            if (std::getenv("SECTION_BENCH_EDGES")) {
                std::printf("  occt edge type %d [%g, %g] length %.9g\n", int(curve.GetType()),
                            curve.FirstParameter(), curve.LastParameter(),
                            GCPnts_AbscissaPoint::Length(curve, curve.FirstParameter(),
                                                         curve.LastParameter(), 1e-10));
                // Ellipse() throws for any other curve type, and the catch below would then
                // discard the whole section.
                if (curve.GetType() == GeomAbs_Ellipse) {
                    std::printf("  ellipse %.12g %.12g\n", curve.Ellipse().MajorRadius(),
                                curve.Ellipse().MinorRadius());
                }
            }
        }
        return out;
    } catch (const Standard_Failure&) {
        return std::nullopt;
    }
}
#endif

// The chains of one case into the dump folder, when one is named: faces, flags, range and
// curve kind per chain, then its points, exactly.
void dump_chains(const std::string& name, const std::vector<SectionChain>& chains) {
    const char* dir = std::getenv("QUILLMONT_BENCH_DUMP_DIR");
    if (dir == nullptr) return;
    std::string file = name;
    // Case names become file names: "sphere x box" is written to sphere_x_box.txt. Names must stay
    // distinct after this replacement, because the file is opened for overwriting.
    for (char& ch : file) {
        if (ch == ' ' || ch == '/') ch = '_';
    }
    FILE* f = std::fopen((std::string(dir) + "/" + file + ".txt").c_str(), "w");
    // The folder is not created here; if the file cannot be opened, the dump is skipped silently
    // and the benchmark goes on.
    if (f == nullptr) return;
    for (const SectionChain& chain : chains) {
        // A curve kind of -1 means the chain has no exact curve; otherwise it is the index of the
        // curve's alternative, so reordering those alternatives changes the dumps.
        std::fprintf(f, "chain %u %u closed %d polyline %d curve %d [%a, %a] %zu\n", chain.face_a,
                     chain.face_b, chain.closed, chain.polyline,
                     chain.curve ? int(chain.curve->kind.index()) : -1, chain.t0, chain.t1,
                     chain.points.size());
        for (std::size_t i = 0; i < chain.points.size(); ++i) {
            const Vec3& p = chain.points[i];
            // The snapped flags may be fewer than the points; -1 marks a point without one.
            std::fprintf(f, "%a %a %a %d\n", p.x, p.y, p.z,
                         i < chain.snapped.size() ? chain.snapped[i] : -1);
        }
    }
    std::fclose(f);
}

// The tolerance every case is sectioned at.
double section_tolerance = 1e-3;

std::vector<Case> cases() {
    // Shifting by -h/2 centres the cylinder on the origin, so a later turn about the origin tilts
    // it in place.
    const auto cyl = [](double r, double h) {
        return moved(made(build_cylinder(r, h)), {0, 0, -h / 2});
    };
    const auto box = [](double x, double y, double z) { return made(build_cuboid(x, y, z)); };
    const auto sphere = [](double r) { return made(build_sphere(r)); };
    const auto cone = [](double r, double h) { return made(build_cone(r, h)); };
    const auto torus = [](double R, double r) { return made(build_torus(R, r)); };
    // A slab whose top face is the plane through the origin with the given tilt about x.
    const auto plane = [&](double tilt, Vec3 at = {0, 0, 0}) {
        // The tilt comes before the move to `at`, so the top face passes through `at` whatever the
        // angle. Moving first would swing the slab around the origin.
        return moved(turned(moved(box(40, 40, 40), {0, 0, -20}), {1, 0, 0}, tilt), at);
    };
    std::vector<Case> out;
    const double t = section_tolerance;
    // The whole section is one ellipse with half-axes 2 and 2 / cos 60° = 4. It rises only to 2
    // tan 60° = 3.46, well inside the ends at ±10.
    out.push_back({"cylinder x plane 60deg", cyl(2, 20), plane(kPi / 3), t});
    out.push_back({"cylinder x plane 0deg", cyl(2, 20), plane(0), t});
    // The full ellipse would have a half-axis of 2 / cos 89°, about 115, so here the end caps cut
    // it and the section also runs across them.
    out.push_back({"cylinder x plane 89deg", cyl(2, 20), plane(89 * kPi / 180), t});
    // Equal radii make the walls meet in two ellipses that cross each other at (0, ±1, 0). With
    // radius 0.6 in the next case the curves separate into two loops.
    out.push_back(
        {"two cylinders (Steinmetz)", cyl(1, 6), turned(cyl(1, 6), {0, 1, 0}, kPi / 2), t});
    out.push_back({"two cylinders r1 r0.6", cyl(1, 6), turned(cyl(0.6, 6), {0, 1, 0}, kPi / 2), t});
    out.push_back({"two cylinders skew", cyl(1, 6),
                   moved(turned(cyl(0.8, 6), {1, 1, 0}, 1.1), {0.3, 0.1, 0}), t});
    // The cylinder touches the sphere from inside at (2, 0, 0), where the curve crosses itself.
    out.push_back({"Viviani sphere x cylinder", sphere(2), moved(cyl(1, 6), {1, 0, 0}), t});
    out.push_back({"torus x plane 30deg", torus(3, 1), plane(kPi / 6, {0, 0, 0.2}), t});
    // Two circles of radius 3 ± √0.75, so the total length should be 12π, about 37.699.
    out.push_back({"torus x plane perpendicular", torus(3, 1), plane(0, {0, 0, 0.5}), t});
    out.push_back({"torus x plane through axis", torus(3, 1), plane(kPi / 2), t});
    // One circle of radius √3 in the plane x = 1, length about 10.883.
    out.push_back({"two spheres", sphere(2), moved(sphere(2), {2, 0, 0}), t});
    out.push_back({"sphere x box", sphere(2), moved(box(2, 2, 2), {1.5, 0.3, 0.2}), t});
    out.push_back({"sphere x plane", sphere(2), plane(0.4, {0, 0, 0.7}), t});
    out.push_back({"cone x plane 20deg", cone(2, 4), plane(kPi / 9, {0, 0, 2}), t});
    out.push_back(
        {"cone x cylinder", cone(2, 4), turned(cyl(0.5, 8), {1, 0, 0}, kPi / 2, {0, 0, 1.5}), t});
    out.push_back({"cone x sphere", cone(2, 4), moved(sphere(1.2), {0.5, 0, 2.5}), t});
    out.push_back(
        {"sphere x cylinder through centre", sphere(2), turned(cyl(0.7, 8), {0, 1, 0}, 0.5), t});
    out.push_back({"box x rotated box", box(2, 2, 2),
                   turned(turned(box(2, 2, 2), {0, 0, 1}, 0.3), {1, 0, 0}, 0.4), t});
    // There is no shift in z, so the top and bottom faces of the two boxes lie in common planes.
    out.push_back({"box x shifted box", box(2, 2, 2), moved(box(2, 2, 2), {1, 0.5, 0}), t});
    out.push_back({"box x its copy", box(2, 3, 4), box(2, 3, 4), t});
    // The walls never meet; the thin cylinder passes through both caps of the wide one, giving two
    // circles of radius 1 and a length of 4π.
    out.push_back({"coaxial cylinders r2 r1", cyl(2, 6), cyl(1, 10), t});
    out.push_back({"coaxial cylinder x cone", cyl(1, 10), moved(cone(2, 4), {0, 0, -1}), t});
    // Contact is the single point (0, 0, -1), which has no length.
    out.push_back({"tangent sphere on box face", sphere(1), moved(box(2, 2, 2), {0, 0, -2}), t});
    // Contact is one line of length 4 at x = 1, where the walls touch without crossing.
    out.push_back({"tangent cylinders side by side", cyl(1, 4), moved(cyl(1, 4), {2, 0, 0}), t});
    out.push_back({"torus x cylinder", torus(3, 1), moved(cyl(0.8, 8), {3, 0, 0}), t});
    out.push_back({"torus x sphere", torus(3, 1), moved(sphere(1.5), {3, 0, 0.8}), t});
    // The rings are linked like a chain, but their centre circles stay at least 3 apart while the
    // tubes reach only 1 + 1 = 2. The surfaces do not meet, so an empty section is the right
    // answer.
    out.push_back({"two tori", torus(3, 1),
                   turned(moved(torus(3, 1), {3, 0, 0}), {1, 0, 0}, kPi / 2, {3, 0, 0}), t});
    // The box's side faces are 1 from the z axis at any turn about it, so each touches the wall of
    // radius 1 along a line.
    out.push_back(
        {"cylinder x box edge-on", cyl(1, 6), turned(box(2, 2, 2), {0, 0, 1}, kPi / 4), t});

    for (const char* rel : {"brep/occt-data/solid1.brep", "brep/occt-data/bug26264_hub.brep",
                            "brep/occt-data/cube_ellips.brep"}) {
        std::optional<TrimmedBrep> body = corpus_body(rel);
        if (!body) {
            // Printed while the list is being built, so these lines come right after the table
            // header and appear whatever name filter is given.
            std::printf("%-40s (not read)\n", rel);
            continue;
        }
        // The body's extent is taken from the root box of a coarse mesh's bounding tree. If
        // meshing fails, a unit box stands in, and the cutting bodies are then sized and placed
        // for that box.
        const auto bounds = [&]() -> std::pair<Vec3, Vec3> {
            auto m = mesh_solid_indexed(*body, 1e-2);
            if (!m) return {{0, 0, 0}, {1, 1, 1}};
            return {m->bvh.nodes[0].min, m->bvh.nodes[0].max};
        }();
        const Vec3 mid = (bounds.first + bounds.second) * 0.5;
        // This is the box diagonal, not a side; the cutting bodies, their offsets and the
        // tolerance all scale with it.
        const double size = distance(bounds.first, bounds.second);
        // Corpus cases ignore --tolerance: a body with a diagonal of 100 is sectioned at 1e-3.
        const double tol = 1e-5 * size;
        // Each path in the list must begin with this prefix, since its length is cut off
        // unchecked.
        const std::string name = std::string(rel).substr(std::strlen("brep/occt-data/"));
        const double s = size / 40.0;
        // With s = size / 40 the slab's side equals the diagonal. The uneven offset moves the cut
        // off the middle of the body.
        auto slab = moved(turned(moved(made(build_cuboid(40 * s, 40 * s, 40 * s)), {0, 0, -20 * s}),
                                 {1, 0.3, 0}, 0.35),
                          mid + Vec3{0.013 * size, 0.007 * size, 0.011 * size});
        // The tube reaches a full diagonal each way from its middle, so its end caps stay clear of
        // the body and only its wall cuts.
        auto tube = moved(turned(moved(made(build_cylinder(0.2 * size, 2 * size)), {0, 0, -size}),
                                 {0.2, 1, 0.1}, 1.2),
                          mid + Vec3{0.05 * size, 0.03 * size, 0});
        auto ball = moved(made(build_sphere(0.35 * size)),
                          mid + Vec3{0.1 * size, 0.05 * size, 0.02 * size});
        out.push_back({name + " x plane", body, slab, tol});
        out.push_back({name + " x cylinder", body, tube, tol});
        out.push_back({name + " x sphere", body, ball, tol});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool timed = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-time") == 0) {
            timed = false;
        } else if (std::strcmp(argv[i], "--tolerance") == 0 && i + 1 < argc) {
            section_tolerance = std::atof(argv[++i]);
        } else {
            // Any other argument is the name filter, and the last one given wins. That includes a
            // --tolerance with no value after it.
            only = argv[i];
        }
    }
    std::printf("%-36s %6s %6s %12s %12s %10s %10s %10s %7s\n", "case", "edges", "occt", "length",
                "occt length", "rel diff", "ours ms", "occt ms", "ratio");
    // cases() must run after the arguments are parsed, because it copies section_tolerance into
    // the cases. It builds every body, and the filter only skips the sectioning.
    for (Case& c : cases()) {
        if (!only.empty() && c.name.find(only) == std::string::npos) continue;
        if (!c.a || !c.b) {
            std::printf("%-36s (not built)\n", c.name.c_str());
            continue;
        }
        NullProgressSink sink;
        const auto ours = intersect_solids(*c.a, *c.b, c.tolerance, sink);
        if (!ours) {
            std::printf("%-36s ours failed: %s\n", c.name.c_str(),
                        kernel_error_display(ours.error()).c_str());
            continue;
        }
        dump_chains(c.name, ours->chains);
        double length = 0.0;
        for (const SectionChain& chain : ours->chains) {
            length += chain_length(chain);
            if (std::getenv("SECTION_BENCH_EDGES")) {
                // Without its curve the copy is measured along its points, so the listing shows
                // how far the polyline's length is from the exact curve's.
                SectionChain plain = chain;
                plain.curve.reset();
                std::printf(
                    "  ours faces %u %u points %zu closed %d polyline %d curve %d "
                    "[%g, %g] length %.9g (points %.9g)\n",
                    chain.face_a, chain.face_b, chain.points.size(), chain.closed, chain.polyline,
                    chain.curve ? int(chain.curve->kind.index()) : -1, chain.t0, chain.t1,
                    chain_length(chain), chain_length(plain));
            }
        }
        const std::size_t edges = ours->chains.size();
#ifdef QUILLMONT_HAVE_OCCT
        // The conversion through text happens once, outside the timed runs.
        const auto sa = occt_shape(*c.a);
        const auto sb = occt_shape(*c.b);
        const auto peer = sa && sb ? occt_section(*sa, *sb) : std::nullopt;
        // These stay NaN, and print as such, under --no-time or when Open CASCADE gave no section.
        double ours_s = NAN, peer_s = NAN;
        if (timed && peer) {
            // The peer's time includes walking and measuring its edges, which occt_section does
            // itself; our chain lengths are summed outside the timed call.
            const auto times = bench::best_seconds_interleaved(
                {[&] {
                     NullProgressSink s;
                     (void)intersect_solids(*c.a, *c.b, c.tolerance, s);
                 },
                 [&] { (void)occt_section(*sa, *sb); }},
                0.3);
            ours_s = times[0];
            peer_s = times[1];
        }
        // Divides by the longer length, so the result lies between 0 and 1: 12.0 against 12.5
        // gives 0.04. The tiny floor avoids 0 / 0 when both sections are empty.
        const double rel = peer ? std::fabs(length - peer->length) /
                                      std::fmax(std::fmax(length, peer->length), 1e-300)
                                : NAN;
        // An edge count of -1 marks a missing peer section, whose length, difference and ratio
        // print as NaN. With 3 ms for the peer and 1.5 ms for ours the ratio is 2.
        std::printf("%-36s %6zu %6d %12.6f %12.6f %10.2e %10.3f %10.3f %7.2f\n", c.name.c_str(),
                    edges, peer ? peer->edges : -1, length, peer ? peer->length : NAN,
                    peer && peer->length == 0.0 && length == 0.0 ? 0.0 : rel, ours_s * 1e3,
                    peer_s * 1e3, peer_s / ours_s);
#else
        std::printf("%-36s %6zu %6s %12.6f\n", c.name.c_str(), edges, "-", length);
#endif
        // Flushing each row keeps finished results visible if a later case is slow or brings the
        // process down.
        std::fflush(stdout);
    }
    // Failed cases show only in their rows; the exit code does not reflect them.
    return 0;
}
