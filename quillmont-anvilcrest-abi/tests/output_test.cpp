#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "quillmont-acis/lib/reader.hpp"
#include "quillmont-acis/write/sat_write.hpp"
#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest-abi/face_edit.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont-anvilcrest-abi/queries.hpp"
#include "quillmont-anvilcrest-abi/round_ops.hpp"
#include "quillmont-anvilcrest-abi/solid_booleans.hpp"
#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest-abi/sweep_ops.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-step-ap/reader.hpp"
#include "quillmont-step-ap/write/step_write.hpp"
#include "quillmont-step/registry.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kPi = std::numbers::pi;

struct Primitive {
    const char* name;
    AbiResult<AbiSolid> solid;
    double volume;
};

std::vector<Primitive> output_primitives() {
    std::vector<Primitive> out;
    out.push_back({"cuboid", abi_cuboid(2, 3, 4), 24.0});
    out.push_back({"wedge", abi_wedge(2, 3, 4, 1), 0.5 * (2 + 1) * 3 * 4});
    out.push_back({"cylinder", abi_cylinder(1.5, 2), kPi * 1.5 * 1.5 * 2});
    out.push_back({"cone", abi_cone(1, 3), kPi * 3 / 3.0});
    out.push_back({"sphere", abi_sphere(2), 4.0 / 3.0 * kPi * 8});
    out.push_back({"torus", abi_torus(3, 1), 2 * kPi * kPi * 3 * 1});
    auto cyl = abi_cylinder(1, 5);
    const double axis[6] = {0, 0, 0, 1, 1, 0};
    out.push_back({"rotated cylinder", abi_rotate(*cyl, axis, 6, 0.7), kPi * 5});
    out.push_back({"translated sphere", abi_translate(*abi_sphere(1), 10, -3, 2), 4.0 / 3.0 * kPi});
    return out;
}

ReadResult read_text(const std::string& text, bool sat) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    if (sat) return acis::import_sat(bytes, false);
    static const step::StepReader reader(step::SchemaRegistry::with_builtins(), 0.5f);
    return step::read_step(reader, bytes, 0, 1, nullptr);
}

double scene_volume(Scene& scene) {
    double v = 0.0;
    for (std::uint64_t i = 0; i < scene.nodes.size(); ++i)
        if (scene.nodes[i].has_geometry)
            if (const Mesh* m = scene.source->mesh(i)) v += mesh_volume(*m);
    return v;
}

std::size_t count_of(const std::string& text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// Written and read back by our own readers, each primitive keeps its faces; both files mesh to
// the same volume, which is the closed form's to the meshing's chord error.
TEST(SolidOutput, PrimitivesRoundTripThroughStepAndSat) {
    for (auto& p : output_primitives()) {
        ASSERT_TRUE(p.solid) << p.name;
        const std::vector<const AbiSolid*> list{&*p.solid};
        const std::size_t faces = p.solid->body->faces.size();
        auto step_text = abi_step(list, std::nullopt, 1);
        ASSERT_TRUE(step_text) << p.name << ": " << step_text.error();
        EXPECT_NE(step_text->find("FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));"), std::string::npos);
        EXPECT_EQ(count_of(*step_text, "=ADVANCED_FACE("), faces) << p.name;
        auto scene = read_text(*step_text, false);
        ASSERT_TRUE(scene) << p.name;
        const double step_volume = scene_volume(*scene);
        EXPECT_NEAR(step_volume, p.volume, 0.03 * p.volume) << p.name << " (STEP)";

        auto sat_text = abi_sat(list, 1);
        ASSERT_TRUE(sat_text) << p.name << ": " << sat_text.error();
        EXPECT_EQ(count_of(*sat_text, " face $"), faces) << p.name;
        auto sat_scene = read_text(*sat_text, true);
        ASSERT_TRUE(sat_scene) << p.name;
        EXPECT_NEAR(scene_volume(*sat_scene), step_volume, 1e-6 * p.volume) << p.name << " (SAT)";
    }
}

TEST(SolidOutput, InchFilesCarryTheConversionUnit) {
    auto box = abi_cuboid(1, 1, 1);
    const std::vector<const AbiSolid*> list{&*box};
    auto text = abi_step(list, std::nullopt, 2);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("CONVERSION_BASED_UNIT('INCH',"), std::string::npos);
    EXPECT_NE(text->find("LENGTH_MEASURE(25.4)"), std::string::npos);
    auto scene = read_text(*text, false);
    ASSERT_TRUE(scene);
    EXPECT_NEAR(scene->metres_per_unit, 0.0254, 1e-12);
    auto sat = abi_sat(list, 2);
    ASSERT_TRUE(sat);
    EXPECT_NE(sat->find("\n25.4 1e-06 1e-10 \n"), std::string::npos);
    EXPECT_EQ(abi_sat(list, 3).error(), "sat: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
    EXPECT_EQ(abi_step(list, std::nullopt, 3).error(),
              "step: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
}

TEST(SolidOutput, ColoursChooseTheSchemaAndShareTheirStyles) {
    auto box = abi_cuboid(1, 2, 3);
    ASSERT_TRUE(box);
    box->colour = Rgb{1, 0, 0};
    box->face_colours = {Rgb{1, 0, 0}, Rgb{0, 0, 1}, Rgb{0, 0, 1}};
    const std::vector<const AbiSolid*> list{&*box};
    auto text = abi_step(list, std::nullopt, 0);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF"), std::string::npos);
    // Solid, then the two blue faces; face 0 is coloured like the solid and gets nothing.
    EXPECT_EQ(count_of(*text, "=STYLED_ITEM("), 3u);
    EXPECT_EQ(count_of(*text, "=COLOUR_RGB("), 2u);
    EXPECT_EQ(count_of(*text, "=SURFACE_STYLE_USAGE("), 2u);
    // A schema without style entities drops the colours instead of refusing the solid.
    auto plain = abi_step(list, std::string("  CONFIG_CONTROL_DESIGN "), 0);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(count_of(*plain, "STYLED_ITEM"), 0u);
    EXPECT_EQ(abi_step(list, std::string("no_such_schema"), 0).error(),
              "step: schema: no built-in schema named no_such_schema");
    EXPECT_EQ(
        abi_step(list, std::string("not-an-identifier"), 0).error().rfind("step: schema: ", 0), 0u);
}

TEST(SolidOutput, WritersRefuseNumbersAndCountsTheyCannotCarry) {
    auto box = abi_cuboid(1, 1, 1);
    ASSERT_TRUE(box);
    TrimmedBrep nan_body = trimmed_brep_clone(*box->body);
    std::get<Surface::Plane>(nan_body.surfaces[0]->kind).frame.origin.x = std::nan("");
    const TrimmedBrep* bodies[] = {&nan_body};
    auto sat = acis::sat_write(bodies, 0);
    ASSERT_FALSE(sat);
    EXPECT_EQ(acis::sat_write_error_message(sat.error()),
              "face 0's surface holds a number that is not finite, which SAT cannot carry");
    auto model = step::SchemaRegistry::with_builtins().get("config_control_design");
    ASSERT_TRUE(model);
    auto step_nan = step::step_write_body({{&nan_body, {}}}, *model, 0);
    ASSERT_FALSE(step_nan);
    EXPECT_EQ(step::step_write_error_message(step_nan.error()),
              "cartesian_point.coordinates is NaN, which Part 21 cannot express");

    // A NURBS edge curve whose knot list is too short for its poles, as a file could hand over.
    TrimmedBrep bad = trimmed_brep_clone(*box->body);
    std::uint64_t trim = 0;
    for (; trim < bad.trims.size() && !bad.trims[trim].space_curve; ++trim) {
    }
    ASSERT_LT(trim, bad.trims.size());
    bad.space_curves[*bad.trims[trim].space_curve] =
        Curve{Curve::Nurbs{NurbsCurve{{{0, 0, 0}, {1, 0, 0}}, {1, 1}, {0, 0, 1}, 1}}};
    const TrimmedBrep* bad_bodies[] = {&bad};
    auto sat_bad = acis::sat_write(bad_bodies, 0);
    ASSERT_FALSE(sat_bad);
    EXPECT_NE(acis::sat_write_error_message(sat_bad.error()).find("Curve::Nurbs"),
              std::string::npos);
    auto step_bad = step::step_write_body({{&bad, {}}}, *model, 0);
    ASSERT_FALSE(step_bad);
    EXPECT_NE(step::step_write_error_message(step_bad.error()).find("do not fit its degree"),
              std::string::npos);
}

TEST(SolidOutput, SatFileLayout) {
    auto box = abi_cuboid(1, 1, 1);
    const TrimmedBrep* bodies[] = {box->body.get(), box->body.get()};
    auto text = acis::sat_write_at(bodies, 0, 1767596889);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("400 0 1 0 \n9 quillmont 13 ACIS 5.0.1 NT 24 Mon Jan  5 07:08:09 2026 \n"
                          "1000 1e-06 1e-10 \n-0 body $-1 $2 $-1 $1 #\n",
                          0),
              0u);
    EXPECT_EQ(text->substr(text->size() - 17), "End-of-ACIS-data\n");
    // Two solids share nothing: 6 faces, 12 edges, 8 vertices and 24 coedges each.
    EXPECT_EQ(count_of(*text, " face $"), 12u);
    EXPECT_EQ(count_of(*text, " edge $"), 24u);
    EXPECT_EQ(count_of(*text, " vertex $"), 16u);
    EXPECT_EQ(count_of(*text, " coedge $"), 48u);
    EXPECT_EQ(count_of(*text, "$PARTNER") + count_of(*text, "$NEXT") + count_of(*text, "$COEDGE"),
              0u);
    const TrimmedBrep empty = trimmed_brep_new();
    const TrimmedBrep* none[] = {&empty};
    auto refused = acis::sat_write(none, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(acis::sat_write_error_message(refused.error()), "the brep has no face to write");
}

TEST(SolidOutput, SvgOptionsAreCheckedInOrder) {
    auto box = abi_cuboid(1, 1, 1);
    const std::vector<const AbiSolid*> list{&*box};
    AbiSvgOptions o;
    auto text = abi_svg(list, {}, o);
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->find("id=\"solid-0\""), std::string::npos);
    const std::pair<void (*)(AbiSvgOptions&), const char*> cases[] = {
        {[](AbiSvgOptions& x) { x.fov = 0.5; },
         "svg: fov must be 0 (orthographic) or between 1 and 179 degrees"},
        {[](AbiSvgOptions& x) { x.fov = 179.5; },
         "svg: fov must be 0 (orthographic) or between 1 and 179 degrees"},
        {[](AbiSvgOptions& x) { x.width = -1; }, "svg: width must be a number of 0 or more"},
        {[](AbiSvgOptions& x) { x.azimuth = std::nan(""); }, "svg: azimuth must be a number"},
        {[](AbiSvgOptions& x) { x.flags = 8; },
         "svg: flags name no line set -- EDGES, CURVES or ISOCURVES"},
        {[](AbiSvgOptions& x) { x.up = 2; }, "svg: up must be 0 (Z) or 1 (Y)"},
    };
    for (const auto& [change, message] : cases) {
        AbiSvgOptions bad;
        change(bad);
        auto r = abi_svg(list, {}, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), message);
    }
    const Profile square = polyline_loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    auto drawing = abi_svg({}, {{&square, Rgb{0, 0, 1}}}, o);
    ASSERT_TRUE(drawing) << drawing.error();
    EXPECT_NE(drawing->find("id=\"profile-0\""), std::string::npos);
    EXPECT_NE(drawing->find("#0000ff"), std::string::npos);
    EXPECT_EQ(abi_svg({}, {}, o).error(), "svg: no solids or profiles");
    for (double fov : {0.0, 1.0, 179.0}) {
        AbiSvgOptions ok;
        ok.fov = fov;
        EXPECT_TRUE(abi_svg(list, {}, ok)) << fov;
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

double body_mesh_volume(const TrimmedBrep& body, double tolerance = 1e-4) {
    return mesh_volume(brep_mesh_untagged(body, tolerance, 0.0));
}

// The bodies our own readers make of a written text (BRep, STEP or SAT).
std::vector<SharedBrep> bodies_read_back(const std::string& text, const char* format) {
    std::vector<SharedBrep> out;
    if (std::string_view(format) == "brep") {
        auto doc = brep_file::parse_brep_document(text);
        if (!doc) return out;
        auto bodies = brep_file::convert_body_nodes(*doc);
        if (!bodies) return out;
        for (const brep_file::BodyNode& b : bodies->bodies) out.push_back(b.body);
        return out;
    }
    auto scene = read_text(text, std::string_view(format) == "sat");
    if (!scene) return out;
    for (std::uint64_t i = 0; i < scene->nodes.size(); ++i) {
        if (auto handle = scene->source->brep(i)) {
            SharedBrep b = shared_brep_of(*handle);
            if (b.get() != nullptr) out.push_back(std::move(b));
        }
    }
    return out;
}

// The largest distance between a trim's parameter curve, lifted onto its face's surface, and
// the trim's 3D curve, over 33 samples of each trim of the body.
double largest_pcurve_gap(const TrimmedBrep& body) {
    double gap = 0.0;
    for (const BrepFace& face : body.faces) {
        const Surface* surface = brep_face_surface(body, face);
        if (surface == nullptr) continue;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) continue;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim == nullptr || !trim->space_curve) continue;
                const Curve* pcurve = brep_pcurve(body, trim->pcurve);
                if (pcurve == nullptr || *trim->space_curve >= body.space_curves.size()) continue;
                const Curve& space = body.space_curves[*trim->space_curve];
                for (int k = 0; k <= 32; ++k) {
                    const Vec3 uv = curve_point(*pcurve, trim->t0 + (trim->t1 - trim->t0) * k / 32.0);
                    const auto d = distance_to_curve(space, surface_point(*surface, uv.x, uv.y));
                    if (d && *d > gap) gap = *d;
                }
            }
        }
    }
    return gap;
}

struct KernelResult {
    std::string name;
    AbiResult<AbiSolid> solid;
};

std::vector<KernelResult> kernel_results() {
    NullProgressSink progress;
    std::vector<KernelResult> out;
    const auto all_edges = [](const AbiResult<AbiSolid>& s) {
        std::vector<std::uint32_t> e(abi_edge_count(const_cast<AbiSolid&>(*s)));
        for (std::uint32_t i = 0; i < e.size(); ++i) e[i] = i;
        return e;
    };
    auto unit = abi_sphere(1);
    auto off = abi_translate(*abi_sphere(0.8), 1.1, 0.3, 0.2);
    out.push_back({"join of spheres", abi_join(*unit, *off, 1e-3, progress)});
    out.push_back({"cut of spheres", abi_cut(*unit, *off, 1e-3, progress)});
    out.push_back({"common of spheres", abi_common(*unit, *off, 1e-3, progress)});
    auto box = abi_cuboid(2, 2, 2);
    auto rod = abi_translate(*abi_cylinder(0.5, 3), 0.2, 0.1, -1.5);
    out.push_back({"box less a cylinder", abi_cut(*box, *rod, 1e-3, progress)});
    out.push_back({"box fillet 0.25, all twelve", abi_fillet(*box, all_edges(box), 0.25, 1e-6, progress)});
    // Cut in two: a disc in the ring's hole, inside the ring's box but no void of it.
    auto slab = abi_cuboid(6, 6, 1);
    out.push_back({"slab less a torus", abi_cut(*slab, *abi_torus(2, 0.8), 1e-3, progress)});
    auto box10 = abi_cuboid(10, 10, 10);
    out.push_back({"box 10 fillet 1, all twelve", abi_fillet(*box10, all_edges(box10), 1.0, 1e-6, progress)});
    return out;
}

// A shell is a void of the one it lies inside, whatever their boxes say: hollowed round solids
// (whose edges lie in one plane or on one circle, so that their boxes are flat) and an
// off-centre cavity keep theirs; a disc left in a ring's hole and the two walls of a holed
// plate shelled with both ends open lie in another's box but outside it, and are solids of
// their own, as is a ball inside a hollow ball's void. Each text holds the solids (SAT's lumps)
// and shells it should, and reads back through our own readers to the pieces' volume.
TEST(SolidOutput, ShellsAreVoidsOnlyOfTheShellsTheyLieIn) {
    NullProgressSink progress;
    auto ball = abi_sphere(1);
    auto ring = abi_torus(3, 1);
    const auto holed_plate_walls = [&] {
        auto plate = abi_profile_with_hole(*abi_profile_rect(20, 20), *abi_profile_circle(3));
        const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        auto prism = abi_extrude(*plate, frame, 12, 4);
        std::vector<std::uint32_t> ends;
        for (std::uint32_t f = 0; f < prism->body->faces.size(); ++f) {
            auto at = abi_face_frame(*prism, f);
            if (std::string_view(*abi_face_kind(*prism, f)) == "plane" && std::abs((*at)[11]) > 0.99)
                ends.push_back(f);
        }
        return abi_shell(*prism, 0.5, ends, 1e-3, progress);
    };
    // The part of a torus (radii big, small) between the planes z = -h and z = h.
    const auto torus_slice = [](double big, double small, double h) {
        return 4 * kPi * big * (h * std::sqrt(small * small - h * h) + small * small * std::asin(h / small));
    };
    const auto ball_volume = [](double r) { return 4.0 / 3.0 * kPi * r * r * r; };
    struct Case {
        const char* name;
        AbiResult<AbiSolid> solid;
        double volume;
        std::size_t solids;
        std::size_t voids;
    };
    Case cases[] = {
        {"shelled sphere", abi_shell(*ball, 0.2, {}, 1e-3, progress), ball_volume(1) - ball_volume(0.8), 1, 1},
        {"thickened torus", abi_thicken(*ring, 0.2, 1e-3, progress), 2 * kPi * kPi * 3 * 0.44, 1, 1},
        {"off-centre cavity", abi_cut(*abi_sphere(2), *abi_translate(*abi_sphere(0.5), 0.7, 0.4, 0.3), 1e-3, progress),
         ball_volume(2) - ball_volume(0.5), 1, 1},
        {"ball in a hollow ball", abi_join(*abi_shell(*abi_sphere(2), 0.3, {}, 1e-3, progress), *abi_sphere(0.5), 1e-3, progress),
         ball_volume(2) - ball_volume(1.7) + ball_volume(0.5), 2, 1},
        {"slab less a torus", abi_cut(*abi_cuboid(6, 6, 1), *abi_torus(2, 0.8), 1e-3, progress),
         36 - torus_slice(2, 0.8, 0.5), 2, 0},
        {"holed plate's walls", holed_plate_walls(), 4 * (400 - 19 * 19 + kPi * (3.5 * 3.5 - 9)), 2, 0},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.solid) << c.name << ": " << c.solid.error();
        const std::vector<const AbiSolid*> list{&*c.solid};
        const std::size_t shells = c.solids + c.voids;
        auto step_text = abi_step(list, std::nullopt, 1);
        ASSERT_TRUE(step_text) << c.name << ": " << step_text.error();
        EXPECT_EQ(count_of(*step_text, "=BREP_WITH_VOIDS(") + count_of(*step_text, "=MANIFOLD_SOLID_BREP("), c.solids) << c.name;
        EXPECT_EQ(count_of(*step_text, "=BREP_WITH_VOIDS("), c.voids) << c.name;
        EXPECT_EQ(count_of(*step_text, "=CLOSED_SHELL("), shells) << c.name;
        auto brep_text = abi_brep(list);
        ASSERT_TRUE(brep_text) << c.name << ": " << brep_text.error();
        EXPECT_EQ(count_of(*brep_text, "\nSo\n"), c.solids) << c.name;
        EXPECT_EQ(count_of(*brep_text, "\nSh\n"), shells) << c.name;
        auto sat_text = abi_sat(list, 0);
        ASSERT_TRUE(sat_text) << c.name << ": " << sat_text.error();
        EXPECT_EQ(count_of(*sat_text, " lump $"), c.solids) << c.name;
        EXPECT_EQ(count_of(*sat_text, " shell $"), shells) << c.name;
        for (const auto& [format, text] : {std::pair{"step", &*step_text}, std::pair{"brep", &*brep_text},
                                           std::pair{"sat", &*sat_text}}) {
            double volume = 0.0;
            for (const SharedBrep& b : bodies_read_back(*text, format)) volume += body_mesh_volume(*b, 1e-3);
            EXPECT_NEAR(volume, c.volume, 3e-3 * c.volume) << c.name << " (" << format << ")";
        }
    }
}

// Each kernel result written as BRep text, STEP and SAT reads back through our own readers into
// bodies that enclose the result's own volume, and whose parameter curves lie on their 3D curves.
// The volumes are those of meshes lifted onto the exact faces: a writer may parametrise a surface
// otherwise than the kernel does (a sphere about its circles' axis), and flat meshes of the two
// then differ by more than the faces do.
TEST(SolidOutput, KernelResultsReadBackWithTheirVolume) {
    const auto exact_volume = [](const TrimmedBrep& body) {
        return anvilcrest::boolean::enclosed_volume(body, 1e-3).volume;
    };
    for (auto& r : kernel_results()) {
        ASSERT_TRUE(r.solid) << r.name << ": " << r.solid.error();
        const double volume = exact_volume(*r.solid->body);
        const std::vector<const AbiSolid*> list{&*r.solid};
        const std::pair<const char*, AbiResult<std::string>> texts[] = {
            {"brep", abi_brep(list)}, {"step", abi_step(list, std::nullopt, 0)}, {"sat", abi_sat(list, 0)}};
        for (const auto& [format, text] : texts) {
            ASSERT_TRUE(text) << r.name << " (" << format << "): " << text.error();
            const std::vector<SharedBrep> bodies = bodies_read_back(*text, format);
            ASSERT_FALSE(bodies.empty()) << r.name << " (" << format << ")";
            double read_volume = 0.0;
            for (const SharedBrep& b : bodies) {
                read_volume += exact_volume(*b);
                if (std::string_view(format) == "brep") {
                    EXPECT_LT(largest_pcurve_gap(*b), 1e-5) << r.name;
                }
            }
            EXPECT_NEAR(read_volume, volume, 2e-5 * volume) << r.name << " (" << format << ")";
        }
    }
}

// The largest step in (u, v) between one trim's end and the next one's start in any loop of the
// body: a reader's wire must close in the parameters, and a step of a period or a step apart
// at a seam is a wire that does not.
double largest_wire_step(const TrimmedBrep& body) {
    double step = 0.0;
    for (const BrepFace& face : body.faces) {
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr || loop->trims.empty()) continue;
            const auto end_of = [&](std::uint64_t t, bool start) -> std::optional<Vec3> {
                const BrepTrim* trim = brep_trim(body, t);
                const Curve* pcurve = trim != nullptr ? brep_pcurve(body, trim->pcurve) : nullptr;
                if (pcurve == nullptr) return std::nullopt;
                const bool at_t0 = start == (trim->reversed == 0);
                return curve_point(*pcurve, at_t0 ? trim->t0 : trim->t1);
            };
            for (std::size_t i = 0; i < loop->trims.size(); ++i) {
                const auto a = end_of(loop->trims[i], false);
                const auto b = end_of(loop->trims[(i + 1) % loop->trims.size()], true);
                if (a && b) step = std::fmax(step, distance(*a, *b));
            }
        }
    }
    return step;
}

// A rotation about (ax, ay, az) by angle, then a move, as the kernel-case hosts place their
// operands.
AbiResult<AbiSolid> moved(const AbiResult<AbiSolid>& s, double ax, double ay, double az,
                          double angle, double tx, double ty, double tz) {
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n;
    ay /= n;
    az /= n;
    const double c = std::cos(angle), si = std::sin(angle), C = 1 - c;
    const double frame[12] = {tx,
                              ty,
                              tz,
                              c + ax * ax * C,
                              ay * ax * C + az * si,
                              az * ax * C - ay * si,
                              ax * ay * C - az * si,
                              c + ay * ay * C,
                              az * ay * C + ax * si,
                              ax * az * C + ay * si,
                              ay * az * C - ax * si,
                              c + az * az * C};
    return abi_place(*s, frame, 12);
}

// The circle edge whose centre lies nearest p.
std::uint32_t circle_nearest(AbiSolid& solid, const Vec3& p) {
    std::uint32_t pick = 0;
    double best = INFINITY;
    for (std::uint32_t e = 0; e < abi_edge_count(solid); ++e) {
        const auto c = abi_edge_curve(solid, e);
        if (!c || std::string_view((*c)->kind) != "circle") continue;
        const double d = distance(Vec3{(*c)->numbers[0], (*c)->numbers[1], (*c)->numbers[2]}, p);
        if (d < best) {
            best = d;
            pick = e;
        }
    }
    return pick;
}

// The straight edge between two faces whose middle lies nearest p.
std::uint32_t line_edge_nearest(AbiSolid& solid, const Vec3& p) {
    std::uint32_t pick = 0;
    double best = INFINITY;
    for (std::uint32_t e = 0; e < abi_edge_count(solid); ++e) {
        const auto entry = abi_edge(solid, e);
        const auto c = abi_edge_curve(solid, e);
        if (!entry || (*entry)->faces.size() != 2 || (*entry)->faces[0] == (*entry)->faces[1] ||
            !c || std::string_view((*c)->kind) != "line")
            continue;
        const auto& n = (*c)->numbers;
        const double d = distance(Vec3{n[0] + 0.5 * n[3], n[1] + 0.5 * n[4], n[2] + 0.5 * n[5]}, p);
        if (d < best) best = d, pick = e;
    }
    return pick;
}

// Results of random placed booleans and rounds whose texts Open CASCADE read as invalid though
// the kernel's result was right: parameter wires that crossed themselves at a vertex whose
// tolerance did not cover where two traced edges met at a shallow angle (a torus joined with a
// box), and the round of a rotated and moved cylinder's rim whose tube seam left the wall a
// step of the rim's polygon away from where the wall's own seam met it (its faces not
// connected, its volume 1.1e-3 off), and the STEP text of a torus cut by a box whose traced
// edges ran over their splines' closing points; shells of placed folds with a face opened at a
// void or beside a concave edge, whose rim took the open face's side (a shell turned the wrong
// way, loops that crossed) and whose sphere wall's seam was written as a chord. Each text reads
// back through our readers as one
// closed solid of the result's volume, with wires that close in the parameters; a fillet that left
// five joined solids open is refused. Open CASCADE's BRepCheck and BRepGProp see the same
// results through bench/kernel_results.hpp.
TEST(SolidOutput, PlacedBooleansAndRoundsReadBackWhole) {
    NullProgressSink progress;
    const auto rim_of_cylinder = [&](AbiResult<AbiSolid> cylinder) -> AbiResult<AbiSolid> {
        if (!cylinder) return cylinder;
        const std::uint32_t e =
            circle_nearest(*cylinder, {5.796085663349027, -12.920227516642978, 17.107864180630575});
        return abi_fillet(*cylinder, std::vector<std::uint32_t>{e}, 2.5062907378369466, 1e-6,
                          progress);
    };
    const auto placed_cylinder = [&]() -> AbiResult<AbiSolid> {
        return moved(moved(abi_cylinder(10.286072005332535, 31.81383219941846), 0, 0, 1, 0, 0, 0,
                           -15.90691609970923),
                     0.34614311152363919, 0.86621250736080335, 0.36036209350657783,
                     1.9057692762320235, -7.1007597339973412, -12.293635264542301,
                     36.115609369534354);
    };
    const auto cone =
        moved(moved(abi_cone(10.93547641114654, 53.211546671346525), 0, 0, 1, 0, 0, 0,
                    -17.737182223782174),
              0.86994916567328751, 0.43414214446636812, -0.2338996527199092, 0.049324094261046114,
              -0.51510013919784203, -35.325902387927222, 38.504340742494747);
    const auto joined_apart = [&]() -> AbiResult<AbiSolid> {
        auto cyl = placed_cylinder();
        auto both = abi_join(*cyl, *cone, 1e-3, progress);
        if (!both) return both;
        return rim_of_cylinder(std::move(both));
    };
    const auto torus_box = [&](bool torus_first) -> AbiResult<AbiSolid> {
        auto torus = moved(abi_torus(3.5989853480351743, 0.8217341785902712), 0.24197208160340761,
                           0.96965972243566767, -0.034778361239393006, 3.009188163506987,
                           -38.9203277049305, 7.2825620349123659, -3.4472897635728899);
        auto box =
            moved(abi_cuboid(5.3859399392000293, 2.4828098549185786, 3.2641002107377854),
                  -0.7249597378882261, -0.59000895271587706, 0.35541920904215135,
                  0.23403945505653342, -42.743621245338986, 9.610039152161967, -3.1658287599755801);
        return torus_first ? abi_join(*torus, *box, 1e-3, progress)
                           : abi_join(*box, *torus, 1e-3, progress);
    };
    const auto box_torus = [&]() -> AbiResult<AbiSolid> {
        auto box =
            moved(abi_cuboid(3.8301862528450856, 10.241827482720424, 3.1459794523950109),
                  -0.84642184406205212, -0.20110919387302073, -0.49307722927989561,
                  0.12612445305493417, -16.729890810569056, 7.2258265800715904, -2.985016005329455);
        auto torus = moved(abi_torus(4.9285324506095209, 2.0214346553268454), 0.44264397724052473,
                           -0.050312858497181846, 0.89528482936020559, 2.9744120583731637,
                           -17.917669812371273, 6.4750738121434264, -2.7330704641048196);
        return abi_join(*box, *torus, 1e-3, progress);
    };
    const auto torus_less_box = [&]() -> AbiResult<AbiSolid> {
        auto torus = moved(abi_torus(8.00693739387515, 2.2287908567205879), 0.22940736222072061,
                           -0.93918715478969439, -0.25553815847534311, 2.9294995137266242,
                           -5.1488519174901493, 5.9591416191930611, 3.4747752301944397);
        auto box = moved(abi_cuboid(16.462615458716197, 9.6961630159579215, 9.6817236824789248),
                         -0.48927308535532749, -0.80754253076794258, -0.32937350978453744,
                         0.28422488457126888, -6.0358304797071929, 0.89831517572992881,
                         5.5140148688311257);
        return abi_cut(*torus, *box, 1e-3, progress);
    };
    // Five booleans of a box, spheres, a cylinder and a small torus, split by a plane: the
    // piece on its normal's side is bounded by one closed curve that each face ran from
    // another start, so that the plane's text took the torus's two halves of it the wrong way.
    const auto folded_then_split = [&]() -> AbiResult<AbiSolid> {
        AbiResult<AbiSolid> acc =
            moved(abi_cuboid(23.26641814904513, 27.045100349453811, 26.869346895123829),
                  -0.19760785291434685, 0.41616361498662197, 0.88755787531171648,
                  2.3527307683002441, -6.9914818310755926, 2.207544663290181, 33.837939571223266);
        const AbiResult<AbiSolid> ops[] = {
            moved(abi_sphere(16.321509151004474), -0.77131646644769747, -0.41792589886458908,
                  -0.48000922037484167, 3.1008304284340795, -14.626097866756599,
                  -2.3107854326935806, 22.723245853901542),
            moved(abi_sphere(14.93520622928691), -0.14502439399264233, -0.88901906728936619,
                  -0.43429600866576268, 2.5174770108669398, -7.452422253075575, -5.3931935146207177,
                  25.958720304149828),
            moved(abi_sphere(16.30095697895683), 0.10781735010825803, -0.70456509135229917,
                  -0.70140106291861259, 1.5365357782002378, -7.9906867159229424,
                  -5.6089411419659543, 37.864065756498277),
            moved(moved(abi_cylinder(8.2732811478983947, 30.624738831880375), 0, 0, 1, 0, 0, 0,
                        -15.312369415940188),
                  -0.40767871892353358, 0.34653212663378558, -0.84481568838861676,
                  1.3227560879298881, -3.0883816668969004, 9.0823158154872061, 29.775725854802843),
            moved(abi_torus(0.56847548694122541, 0.19362344516265045), -0.10692353532264152,
                  -0.66452494210322943, -0.73957687830056418, 2.529442143266273,
                  -2.2388858257590112, -1.6911455926984162, 36.654206643575833)};
        const bool joins[] = {true, true, false, true, false};
        for (std::size_t i = 0; i < 5 && acc && ops[i]; ++i)
            acc = joins[i] ? abi_join(*acc, *ops[i], 1e-3, progress)
                           : abi_common(*acc, *ops[i], 1e-3, progress);
        if (!acc) return acc;
        const Vec3 nz =
            *try_normalize(Vec3{0.12093090500794818, 0.74982023290336242, -0.65049622177435129});
        const Vec3 nx = *try_normalize(cross(Vec3{1, 0, 0}, nz));
        const Vec3 ny = cross(nz, nx);
        const double frame[12] = {-7.9012395594075695,
                                  2.8581911761822707,
                                  40.208505519125509,
                                  nx.x,
                                  nx.y,
                                  nx.z,
                                  ny.x,
                                  ny.y,
                                  ny.z,
                                  nz.x,
                                  nz.y,
                                  nz.z};
        auto both = abi_split_by_plane(*acc, frame, 12, 1e-3, progress);
        if (!both) return both;
        return abi_lump(*both, 0);
    };
    // A sphere joined with a cone at 1e-6, where the join leaves a hair of 2e-6 on the sphere's
    // hole: the text gave it an edge with no range and no curve on the sphere, and Open CASCADE
    // found no solid (our readers pass over such an edge).
    const auto sphere_cone = [&]() -> AbiResult<AbiSolid> {
        auto ball = moved(abi_sphere(0.50116289570526273), -0.42547780016115144,
                          0.90086134477005808, -0.086124787773960113, 0.373479997129466,
                          18.803254187555527, 27.571551335276453, 2.7384995128771563);
        auto cone =
            moved(moved(abi_cone(0.81097953230179354, 1.508916054839702), 0, 0, 1, 0, 0, 0,
                        -0.50297201827990068),
                  0.24157517190466549, 0.47070608621483279, -0.84857363659233809,
                  2.3327443872086708, 19.376279479092297, 27.515653657767558, 2.8697486030225652);
        return abi_join(*ball, *cone, 1e-6, progress);
    };
    // Shells of placed folds with one plane face opened, the one whose normal lies nearest d.
    const auto shell_open_at = [&](AbiResult<AbiSolid> solid, const Vec3& d, double thickness,
                                   double tolerance = 1e-3) -> AbiResult<AbiSolid> {
        if (!solid) return solid;
        std::uint32_t pick = 0;
        double best = -INFINITY;
        for (std::uint32_t f = 0; f < solid->body->faces.size(); ++f) {
            const auto kind = abi_face_kind(*solid, f);
            const auto frame = abi_face_frame(*solid, f);
            if (!kind || std::string_view(*kind) != "plane" || !frame) continue;
            const double along = (*frame)[9] * d.x + (*frame)[10] * d.y + (*frame)[11] * d.z;
            if (along > best) best = along, pick = f;
        }
        return abi_shell(*solid, thickness, std::vector<std::uint32_t>{pick}, tolerance,
                         progress);
    };
    // A cylinder joined with a sphere, a small box cut out of its inside as a void, and one face
    // of that void opened: its edges are concave, so the walls' line lies outside its outline
    // and the rim faces the other way (the rim took the face's side, and the cup round the void
    // was a shell turned the wrong way).
    const auto void_opened = [&]() -> AbiResult<AbiSolid> {
        auto cylinder =
            moved(moved(abi_cylinder(11.546805840597623, 37.989719456230219), 0, 0, 1, 0, 0, 0,
                        -18.994859728115109),
                  0.52620582645082548, 0.84649361437821313, 0.0809690621540885, 1.8331482457533326,
                  -6.0290275583062325, -29.325051095632894, 34.647301945738349);
        auto ball = moved(abi_sphere(10.59499648648432), -0.86455814461343017, 0.17861627027784538,
                          0.46971847161317287, 2.4909901172307234, -13.198167650248799,
                          -26.354494524947043, 24.935914751037387);
        auto box =
            moved(abi_cuboid(0.48798406391727633, 1.0637414697566658, 0.53342002305538583),
                  -0.70083757946363223, -0.71278168600721326, 0.027730043351413443,
                  1.2609214730711393, 1.1715523974740831, -31.137121473181629, 39.237855780162931);
        auto both = abi_join(*cylinder, *ball, 1e-3, progress);
        if (!both) return both;
        return shell_open_at(abi_cut(*both, *box, 1e-3, progress),
                             {-0.0048867067046786576, -0.8648043568333571, -0.50208519645536864},
                             1.9354489396321468);
    };
    // A ball less a box whose edge runs inside it, the box's face on one side of that concave
    // edge opened: the wall of the face across the edge cuts the opened face's surface beyond
    // the edge, the rim is two pieces facing opposite ways, and the other wall's line crosses
    // the edge (the rim was one face whose loops crossed). The ball's seam runs from pole to
    // pole: where the wall's poles came back a hair off the axis in another direction than the
    // skin's, their angle about the axis was noise, so that at 1e-6 the seam loop's layout
    // turned against the skin's (refused as too thick) and the mesh left the wall out.
    const auto wedge_opened = [&](double tolerance) -> AbiResult<AbiSolid> {
        auto ball = moved(abi_sphere(19.592486581206028), -0.69926267168253686, 0.52246787727196009,
                          -0.48791293609652597, 0.49413744766897105, 31.092104931583137,
                          -27.644301099254175, -26.943431036207887);
        auto box =
            moved(abi_cuboid(26.985891263768526, 54.284295554819799, 31.303110289518191),
                  -0.74351799753440317, 0.018451639064507371, 0.66846131104070949,
                  1.2879225798583975, 46.052058594648599, -30.731796288181151, -44.067998653014527);
        return shell_open_at(abi_cut(*ball, *box, tolerance, progress),
                             {0.67677997635677778, -0.22503649527329619, 0.70094752970363705},
                             1.6715263718976292, tolerance);
    };
    // Five solids joined, then the box edge that a cylinder crosses rounded: the box's edge
    // was split where the cylinder's trace met it, the points of the split stayed in both
    // planes' loops under the band, and six edges were left open (once refused as such).
    const auto five_joined_rounded = [&]() -> AbiResult<AbiSolid> {
        auto acc = moved(abi_torus(0.53102445411424948, 0.20722718292633779), 0.5100696736942455,
                         0.048787383830511871, -0.85874834448540283, 2.1655262374467945,
                         0.45165713213128128, -0.35431666113283555, -0.21607382865514974);
        const AbiResult<AbiSolid> others[] = {
            moved(abi_sphere(0.69304015488468695), 0.71006762614239194, -0.69148395068993262,
                  -0.13286802565986755, 2.3910048637823738, -0.20819998917032423, 0.19974768210273258,
                  0.25684563980497027),
            moved(moved(abi_cylinder(0.65661258405724776, 0.58301545165247903), 0, 0, 1, 0, 0, 0,
                        -0.29150772582623952),
                  -0.18439028582615935, -0.78875094188109596, 0.58640615120804385, 0.92122614763201427,
                  0.20492930507596013, 0.2247253644863956, 0.38232029008897361),
            moved(moved(abi_cylinder(0.7859048950291575, 1.6580330954199813), 0, 0, 1, 0, 0, 0,
                        -0.82901654770999067),
                  0.79070082382766782, 0.38464201761475514, -0.47628009142047684, 0.19321009713964232,
                  0.22688873440675661, -0.48628135303503817, 0.33600983388547379),
            moved(abi_cuboid(0.73577733236446052, 0.8637905344962411, 1.2007396527737775),
                  -0.90187024301891738, 0.42897074782229649, -0.051128879019380798, 1.8413389905674158,
                  0.078994397658904175, -0.47800530237826316, -0.17816434380162652)};
        for (const auto& o : others) {
            if (!acc || !o) return acc;
            acc = abi_join(*acc, *o, 1e-3, progress);
        }
        if (!acc) return acc;
        std::uint32_t pick = 0;
        double best = INFINITY;
        const Vec3 near{-0.78084307452665991, -0.49126435154643694, 0.099683727997313509};
        for (std::uint32_t e = 0; e < abi_edge_count(*acc); ++e) {
            const auto c = abi_edge_curve(*acc, e);
            if (!c) continue;
            const auto& n = (*c)->numbers;
            Vec3 m;
            if (std::string_view((*c)->kind) == "line") {
                m = Vec3{n[0] + 0.5 * n[3], n[1] + 0.5 * n[4], n[2] + 0.5 * n[5]};
            } else if (std::string_view((*c)->kind) == "circle") {
                const double t = ((*c)->t0 + (*c)->t1) / 2;
                const bool whole = std::fabs((*c)->t1 - (*c)->t0) > 2 * kPi - 1e-9;
                m = whole ? Vec3{n[0], n[1], n[2]}
                          : Vec3{n[0] + n[12] * (std::cos(t) * n[3] + std::sin(t) * n[6]),
                                 n[1] + n[12] * (std::cos(t) * n[4] + std::sin(t) * n[7]),
                                 n[2] + n[12] * (std::cos(t) * n[5] + std::sin(t) * n[8])};
            } else {
                continue;
            }
            if (distance(m, near) < best) {
                best = distance(m, near);
                pick = e;
            }
        }
        return abi_fillet(*acc, std::vector<std::uint32_t>{pick}, 0.033254199889899312, 1e-6,
                          progress);
    };
    // Two boxes joined, then the concave edge where the second's side meets the first's
    // chamfered: the first box's top, beside the chamfer's cap (the second's top), kept the
    // edge's end as a point of a side that runs straight on, where the cap's side ran past it,
    // and the two sides were not one edge (refused as open).
    const auto joined_boxes_chamfered = [&](double tolerance) -> AbiResult<AbiSolid> {
        const double a_at[12] = {24.532808465983774,   -37.435333029312261,  3.1074290677239014,
                                 0.71929762848288281,  -0.27397974459383145, -0.63839331231710095,
                                 0.22963329932719864,  0.96106058340939726,  -0.15372411280243065,
                                 0.65565194234365387,  -0.036022972796371157, 0.75420347117465991};
        double b_at[12];
        std::copy(std::begin(a_at), std::end(a_at), std::begin(b_at));
        b_at[0] = 24.60316039745716;
        b_at[1] = -37.722283812029005;
        b_at[2] = 3.4006362061803568;
        auto a = abi_place(*abi_cuboid(1.5758229329202849, 2.5957509627846909, 3.190403593324612),
                           a_at, 12);
        auto b = abi_place(*abi_cuboid(2.9305461880847026, 2.1868914674841342, 2.635201708614805),
                           b_at, 12);
        auto both = abi_join(*a, *b, tolerance, progress);
        if (!both) return both;
        const Vec3 near{24.986192056574783, -37.470424130011203, 4.150507225858548};
        const std::uint32_t pick = line_edge_nearest(*both, near);
        return abi_chamfer(*both, std::vector<std::uint32_t>{pick}, 0.11496575248675327,
                           tolerance);
    };
    // Two coaxial cylinders cut, a cone, a cylinder, a box and a torus folded in, then a box
    // edge rounded whose band ends on the torus where the torus's seam meets its boundary:
    // the seam led to a point the band took away, and the torus's loop ran from the seam's
    // last point to the section's ends, leaving three edges open (once refused as such).
    const auto folded_onto_torus_rounded = [&](double tolerance) -> AbiResult<AbiSolid> {
        const auto at = [](AbiResult<AbiSolid> s,
                           std::initializer_list<double> f) -> AbiResult<AbiSolid> {
            if (!s) return s;
            return abi_place(*s, std::data(f), f.size());
        };
        AbiResult<AbiSolid> acc =
            at(abi_cylinder(1.2013940714904878, 3.3628013742620664),
               {0.1735869797095819, 0.12641917745623138, -1.6676312610200452, 0.90889683689665535,
                0.39791706610131128, 0.12477398921481743, -0.40403978005241148, 0.9143352503372727,
                0.02725630433268016, -0.10323950801148572, -0.075186823952082413,
                0.99181074076133346});
        const AbiResult<AbiSolid> ops[] = {
            at(abi_cylinder(0.80640705940060453, 4.862070589390405),
               {0.30893567995916921, 0.22499034554700467, -2.9679115242763578, 0.90889683689665535,
                0.39791706610131128, 0.12477398921481743, -0.40403978005241148, 0.9143352503372727,
                0.02725630433268016, -0.10323950801148572, -0.075186823952082413,
                0.99181074076133346}),
            at(abi_cone(0.82113668569797094, 5.4419840725809188),
               {0.30920640697617846, -0.53804020238803774, -2.3500352708949839, 0.95186111735255452,
                -0.20436665593265929, 0.22846155741228871, 0.24279284801645173, 0.95762423635538652,
                -0.15494339255619452, -0.18711506145793452, 0.20295342295133842,
                0.96114403805461368}),
            at(abi_cylinder(1.17323968284255, 5.0965659177121827),
               {-1.3235031935927353, 0.6795336878985333, -2.0209087587762835, 0.29964770737162333,
                0.95402932040068888, 0.0062695520358094226, -0.62785989287270771,
                0.19224588969655421, 0.75421049635804738, 0.7183336316704112, -0.22993384637886621,
                0.65660278700338914}),
            at(abi_cuboid(1.600161912094465, 1.3176526531595847, 3.3204039008422641),
               {0.13039451154698137, 0.55783239041937172, -0.61227230132701826, 0.36569507316845606,
                -0.93066848657172196, -0.011103223073415908, 0.84336788071218394,
                0.33639032777219602, -0.41901332337331942, 0.39369751236622896, 0.14386700623706258,
                0.90791219469342299}),
            at(abi_torus(1.13046163309128, 0.24622285922447734),
               {-0.40799632358431381, 0.13817793089936758, -0.39161995486623313,
                -0.1792055961325113, 0.96940110923443057, -0.16777021109197876, 0.63715493276945945,
                0.24429602816039542, 0.73099455693773863, 0.74961253055317645, 0.024102697776620663,
                -0.66143791394019136})};
        const std::uint8_t steps[] = {1, 2, 2, 0, 2};  // cut, common, common, join, common
        for (std::size_t i = 0; i < 5 && acc && ops[i]; ++i)
            acc = abi_boolean(*acc, *ops[i], steps[i], tolerance, progress, "fold");
        if (!acc) return acc;
        const Vec3 near{1.077131503315822, -0.59193003942546707, 0.69445069721822972};
        const std::uint32_t pick = line_edge_nearest(*acc, near);
        return abi_fillet(*acc, std::vector<std::uint32_t>{pick}, 0.17580637292048248, tolerance,
                          progress);
    };
    // A box joined with two spheres and commoned with a torus, which keeps its whole surface
    // less a hole reaching round farther than a period (refused: the faces did not make one
    // shell facing out).
    const auto box_spheres_torus = [&]() -> AbiResult<AbiSolid> {
        AbiResult<AbiSolid> acc = moved(
            abi_cuboid(15.140340095243303, 52.368275576289221, 57.094036749358409),
            -0.79598888931462652, -0.21826058444046209, -0.56459189275739263, 0.80285001633156239,
            -17.788756918277944, -4.3011132954143712, -14.260740989629033);
        auto ball = moved(abi_sphere(28.99015844419867), -0.0080598072117762879,
                          -0.68371134718486404, 0.72970804657641486, 1.5632826998222809,
                          3.763154483106236, -16.513821637149974, -12.760963852909015);
        auto small_ball = moved(abi_sphere(12.021454870926119), 0.13892294907353897,
                                0.23583528300265252, 0.96181190131530903, 1.5073885648566743,
                                8.4543637458820307, 3.2244029447623435, 14.47510917432334);
        auto torus = moved(abi_torus(32.886364683448932, 8.9854559323789704), 0.9302091648374059,
                           0.28110395255234039, 0.23599041826300315, 0.14956074566294866,
                           3.3670710371499539, -18.005902176215862, 3.0789079700052993);
        acc = abi_join(*acc, *ball, 1e-3, progress);
        if (acc) acc = abi_join(*acc, *small_ball, 1e-3, progress);
        if (acc) acc = abi_common(*acc, *torus, 1e-3, progress);
        return acc;
    };
    const struct {
        const char* name;
        AbiResult<AbiSolid> solid;
        double volume;  // Open CASCADE's, or the closed form's
    } cases[] = {
        {"box join spheres common torus", box_spheres_torus(), 11153.22164},
        {"two boxes joined, then a concave edge chamfered", joined_boxes_chamfered(1e-3),
         21.29107921},
        {"the same at 1e-6", joined_boxes_chamfered(1e-6), 21.29107921},
        {"five joined, then an edge rounded", five_joined_rounded(), 4.400015964},
        {"a void's face opened in a shell", void_opened(), 6974.4175},
        {"a face beside a concave edge opened in a shell", wedge_opened(1e-3), 6615.8826},
        {"the same at 1e-6", wedge_opened(1e-6), 6615.8826},
        {"sphere join cone at 1e-6", sphere_cone(), 1.343197},
        {"folded solid split by a plane", folded_then_split(), 0.061174135},
        // Its STEP text ran edges over the closing point of their traced splines, which a
        // reader extends past their last span: 3.6e-3 too much.
        {"torus cut by a box", torus_less_box(), 596.1017},
        {"torus join box", torus_box(true), 85.03153557},
        {"box join torus", box_torus(), 475.3908},
        // The cylinder less its rim round in closed form.
        {"placed cylinder's rim filleted", rim_of_cylinder(placed_cylinder()), 10492.245},
        {"its rim filleted after a join with a cone apart", joined_apart(), 17155.86045},
        {"a fold onto a torus, then an edge rounded across the torus's seam",
         folded_onto_torus_rounded(1e-3), 0.430151793},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.solid) << c.name << ": " << c.solid.error();
        const std::vector<const AbiSolid*> list{&*c.solid};
        const std::pair<const char*, AbiResult<std::string>> texts[] = {
            {"brep", abi_brep(list)},
            {"step", abi_step(list, std::nullopt, 0)},
            {"sat", abi_sat(list, 0)}};
        for (const auto& [format, text] : texts) {
            ASSERT_TRUE(text) << c.name << " (" << format << "): " << text.error();
            const std::vector<SharedBrep> bodies = bodies_read_back(*text, format);
            ASSERT_FALSE(bodies.empty()) << c.name << " (" << format << ")";
            double volume = 0.0;
            for (const SharedBrep& b : bodies) {
                // A chord of a ten-thousandth of the body's size (1e-3 at the least): with the
                // triangles lifted onto the faces, each volume here stays within 2e-7 of itself
                // of that at 1e-3, far inside the bound, and the large parts mesh far coarser.
                const double chord = std::fmax(1e-3, 1e-4 * model_size(*b));
                volume += anvilcrest::boolean::enclosed_volume(*b, chord).volume;
                const ManifoldCounts m = brep_manifold_counts(*b);
                EXPECT_EQ(m.open_edges + m.multi_face_edges, 0u) << c.name << " (" << format << ")";
                if (std::string_view(format) == "brep") {
                    EXPECT_LT(largest_pcurve_gap(*b), 1e-5) << c.name;
                    EXPECT_LT(largest_wire_step(*b), 1e-5) << c.name;
                }
            }
            EXPECT_NEAR(volume, c.volume, 1e-4 * c.volume) << c.name << " (" << format << ")";
        }
        // The display mesh holds every face, and its faces close up.
        AbiSolid shown;
        shown.body = c.solid->body;
        const auto mesh = display_mesh(shown, 1e-2 * model_size(*shown.body), "mesh");
        ASSERT_TRUE(mesh) << c.name << ": " << mesh.error();
        for (std::size_t f = 0; f < (*mesh)->face_triangle_counts.size(); ++f)
            EXPECT_GT((*mesh)->face_triangle_counts[f], 0u) << c.name << ", face " << f;
        Mesh welded;
        welded.positions = (*mesh)->positions64;
        welded.indices = (*mesh)->triangles;
        mesh_weld(welded, 1e-9 * model_size(*shown.body));
        EXPECT_EQ(mesh_is_closed_oriented(welded), 0u) << c.name;
    }

}

// Traced intersection curves are written with cubic parameter curves that lie on their 3D
// curves. Polylines through samples of the curve stray to one side of it between samples (Open
// CASCADE integrated the box's common with a torus over them 1.8e-5 too large), and where their
// refinement stopped at a corner of the traced curve, a piece lay 7e-4 off. A traced curve that
// its fit left a few tenths of the writer's tolerance off a sphere kept the cubic from
// converging there, and the polyline written in its place stopped 1.5e-3 off (a cylinder cut by
// a sphere and commoned with a cone, read back 7.6e-5 large).
TEST(SolidOutput, TracedEdgesHaveCubicParameterCurvesOnTheirCurves) {
    NullProgressSink progress;
    const auto placed = [](const AbiResult<AbiSolid>& s, const std::array<double, 12>& f) {
        return abi_place(*s, f.data(), f.size());
    };
    const auto cylinder_sphere_cone = [&]() -> AbiResult<AbiSolid> {
        auto cylinder = placed(abi_cylinder(0.23051636907810033, 1.1286272328496456),
                               {-0.32822179685164304, 0.20295661470919973, 0.33033277532233141,
                                0.71348234045659475, 0.62735919591152367, 0.312031070827614,
                                0.27395999085072648, -0.65965762921548299, 0.69985551053833839,
                                0.64489446676929307, -0.4138505183312628, -0.64252538876475085});
        auto sphere = placed(abi_sphere(0.3584336563702526),
                             {-0.083588180203282555, 0.12672410583965255, -0.0096416853886199839,
                              -0.073747853810091912, 0.98033193541727737, -0.18305887156710082,
                              -0.13218668840456094, 0.17233009992416309, 0.97612961028173062,
                              0.98847758369476479, 0.096185409814289913, 0.11687785706375814});
        auto cone = placed(abi_cone(0.22607164857085815, 0.64944682216778271),
                           {-0.1100971419306095, -0.12114258070062008, -0.31476237285593683,
                            0.2110967110059549, 0.66890888747942878, -0.71274054104807394,
                            -0.71223094907539475, 0.60466014210450592, 0.3565293644699144,
                            0.66945145737508904, 0.43237369577853785, 0.60405937904909457});
        auto cut = abi_cut(*cylinder, *sphere, 1e-3, progress);
        if (!cut) return cut;
        return abi_common(*cut, *cone, 1e-3, progress);
    };
    const struct {
        const char* name;
        AbiResult<AbiSolid> solid;
    } cases[] = {
        {"box common torus", abi_common(*abi_cuboid(2, 2, 1), *abi_translate(*abi_torus(1, 0.3), 0, 0, 0.5), 1e-3, progress)},
        {"sphere common cylinder", abi_common(*abi_sphere(1), *abi_translate(*abi_cylinder(0.3, 4), 0.2, 0, -2), 1e-3, progress)},
        {"torus common cylinder", abi_common(*abi_torus(3, 1), *abi_translate(*abi_cylinder(1, 4), 3, 0.2, -2), 1e-3, progress)},
        {"placed cylinder cut sphere common cone", cylinder_sphere_cone()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.solid) << c.name << ": " << c.solid.error();
        auto text = abi_brep({&*c.solid});
        ASSERT_TRUE(text) << c.name << ": " << text.error();
        const std::vector<SharedBrep> bodies = bodies_read_back(*text, "brep");
        ASSERT_EQ(bodies.size(), 1u) << c.name;
        const TrimmedBrep& body = *bodies.front();
        const TrimmedBrep& made = *c.solid->body;
        // The edges read back on curved faces that follow one of the result's traced curves: the
        // farthest their parameter curves, lifted onto the surface, stray from it.
        std::size_t traced = 0;
        double gap = 0.0;
        for (const BrepFace& face : body.faces) {
            const Surface* surface = brep_face_surface(body, face);
            if (surface == nullptr || std::holds_alternative<Surface::Plane>(surface->kind)) continue;
            for (const std::uint64_t l : face.loops) {
                for (const std::uint64_t t : body.loops[l].trims) {
                    const BrepTrim& trim = body.trims[t];
                    const Curve* pcurve = brep_pcurve(body, trim.pcurve);
                    if (pcurve == nullptr) continue;
                    const auto lifted = [&](double f) {
                        const Vec3 uv = curve_point(*pcurve, trim.t0 + (trim.t1 - trim.t0) * f);
                        return surface_point(*surface, uv.x, uv.y);
                    };
                    for (const Curve& k : made.space_curves) {
                        if (!std::holds_alternative<Curve::Nurbs>(k.kind)) continue;
                        const auto mid = distance_to_curve(k, lifted(0.5));
                        if (!mid || !(*mid < 1e-4)) continue;
                        ++traced;
                        const auto* nurbs = std::get_if<Curve::Nurbs>(&pcurve->kind);
                        ASSERT_NE(nurbs, nullptr) << c.name;
                        EXPECT_EQ(nurbs->curve.degree, 3u) << c.name;
                        for (int s = 0; s <= 256; ++s) {
                            const auto d = distance_to_curve(k, lifted(s / 256.0));
                            if (d && *d > gap) gap = *d;
                        }
                        break;
                    }
                }
            }
        }
        EXPECT_GT(traced, 0u) << c.name;
        EXPECT_LT(gap, 2e-6) << c.name;  // a millionth of the body's size
    }
}

// A sphere face whose edges are all circles about one axis through its centre is written about
// that axis, so that a reader projects them as lines of latitude, and its seam loop (which
// bounds nothing once the seam lies elsewhere) is left out: each face of a join of two spheres is
// bounded by its circle alone. Where the circles turn about several axes the seam stays, and its
// ends, a hair off the poles, are put on the poles, where a reader that places a seam's ends by
// their angle about the axis cannot lay the seam's two uses at one angle.
TEST(SolidOutput, SphereFacesAreWrittenAboutTheirCirclesOrWithTheirSeamOnThePoles) {
    NullProgressSink progress;
    auto joined = abi_join(*abi_sphere(1), *abi_translate(*abi_sphere(0.8), 1.1, 0.3, 0.2), 1e-3,
                           progress);
    ASSERT_TRUE(joined) << joined.error();
    auto text = abi_step({&*joined}, std::nullopt, 0);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(count_of(*text, "=SPHERICAL_SURFACE("), 2u);
    EXPECT_EQ(count_of(*text, "=EDGE_LOOP("), 2u);
    auto sat = abi_sat({&*joined}, 0);
    ASSERT_TRUE(sat) << sat.error();
    EXPECT_EQ(count_of(*sat, " loop $"), 2u);

    auto three = abi_join(*joined, *abi_translate(*abi_sphere(0.8), -1.1, 0.2, -0.3), 1e-3, progress);
    ASSERT_TRUE(three) << three.error();
    text = abi_step({&*three}, std::nullopt, 0);
    ASSERT_TRUE(text) << text.error();
    for (const char* pole : {"(0.,0.,-1.)", "(0.,0.,1.)"})
        EXPECT_NE(text->find(std::string("=CARTESIAN_POINT('',") + pole + ");"), std::string::npos) << pole;
    sat = abi_sat({&*three}, 0);
    ASSERT_TRUE(sat) << sat.error();
    for (const char* pole : {"0 0 -1", "0 0 1"})
        EXPECT_NE(sat->find(std::string(" point $-1 ") + pole + " #"), std::string::npos) << pole;
}

// A sphere face that holds a pole, bounded there by a seam run out to the pole and back (a
// sphere in common with a turned box over its south pole), is written to STEP and SAT about an
// axis whose poles lie off the face and away from its edges, and reads back whole at its volume:
// a reader that closes a face round a pole where it finds one read such a face of a placed fold
// 1.8e-4 short.
TEST(SolidOutput, SphereFacesAboutAPoleAreWrittenWithTheirPolesOffThem) {
    NullProgressSink progress;
    const auto box = moved(abi_cuboid(1.2, 1.3, 1.1), 1, 1, 0.3, 0.4, 0.1, 0.2, -0.9);
    ASSERT_TRUE(box) << box.error();
    auto cap = abi_common(*abi_sphere(1), *box, 1e-3, progress);
    ASSERT_TRUE(cap) << cap.error();
    const double volume = anvilcrest::boolean::enclosed_volume(*cap->body, 1e-3).volume;
    const std::vector<const AbiSolid*> list{&*cap};
    const std::pair<const char*, AbiResult<std::string>> texts[] = {
        {"step", abi_step(list, std::nullopt, 0)}, {"sat", abi_sat(list, 0)}};
    for (const auto& [format, text] : texts) {
        ASSERT_TRUE(text) << format << ": " << text.error();
        const std::vector<SharedBrep> bodies = bodies_read_back(*text, format);
        ASSERT_EQ(bodies.size(), 1u) << format;
        const TrimmedBrep& back = *bodies[0];
        EXPECT_NEAR(anvilcrest::boolean::enclosed_volume(back, 1e-3).volume, volume, 1e-5 * volume)
            << format;
        std::size_t spheres = 0;
        for (const auto& surface : back.surfaces) {
            const auto* sphere = surface ? std::get_if<Surface::Sphere>(&surface->kind) : nullptr;
            if (sphere == nullptr) continue;
            ++spheres;
            const Vec3 z = normalize_or(sphere->frame.z_axis, Vec3{0, 0, 1});
            double nearest = INFINITY;  // of an edge's point to either pole
            for (const auto& points : back.point_lists)
                for (const Vec3& p : points)
                    for (const double side : {-1.0, 1.0})
                        nearest = std::fmin(nearest, distance(p, sphere->frame.origin + z * side));
            EXPECT_GT(nearest, 0.1) << format;
        }
        EXPECT_EQ(spheres, 1u) << format;
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest
