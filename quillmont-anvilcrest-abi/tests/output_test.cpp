#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "quillmont-acis/lib/reader.hpp"
#include "quillmont-acis/write/sat_write.hpp"
#include "quillmont-anvilcrest-abi/face_edit.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-step-ap/reader.hpp"
#include "quillmont-step-ap/write/step_write.hpp"
#include "quillmont-step/registry.hpp"
#include "quillmont/mesh.hpp"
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

// Hollowed round solids, whose shells' edges all lie in one plane or on one circle: the inner
// shell goes out as the outer one's void in both texts, not as a solid of its own or as part of
// one shell with the outer.
TEST(SolidOutput, RoundSolidsWithACavityKeepItAsAVoid) {
    NullProgressSink progress;
    auto ball = abi_sphere(1);
    auto ring = abi_torus(3, 1);
    struct Case {
        const char* name;
        AbiResult<AbiSolid> solid;
        double volume;
    };
    Case cases[] = {
        {"shelled sphere", abi_shell(*ball, 0.2, {}, 1e-3, progress), 4.0 / 3.0 * kPi * 0.488},
        {"thickened torus", abi_thicken(*ring, 0.2, 1e-3, progress), 2 * kPi * kPi * 3 * 0.44},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.solid) << c.name << ": " << c.solid.error();
        const std::vector<const AbiSolid*> list{&*c.solid};
        auto step_text = abi_step(list, std::nullopt, 1);
        ASSERT_TRUE(step_text) << c.name << ": " << step_text.error();
        EXPECT_EQ(count_of(*step_text, "=BREP_WITH_VOIDS("), 1u) << c.name;
        EXPECT_EQ(count_of(*step_text, "=MANIFOLD_SOLID_BREP("), 0u) << c.name;
        auto scene = read_text(*step_text, false);
        ASSERT_TRUE(scene) << c.name;
        EXPECT_NEAR(scene_volume(*scene), c.volume, 0.03 * c.volume) << c.name;
        auto brep_text = abi_brep(list);
        ASSERT_TRUE(brep_text) << c.name << ": " << brep_text.error();
        EXPECT_EQ(count_of(*brep_text, "\nSo\n"), 1u) << c.name;
        EXPECT_EQ(count_of(*brep_text, "\nSh\n"), 2u) << c.name;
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
