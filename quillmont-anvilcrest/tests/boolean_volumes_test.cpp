// Finished booleans against closed forms, measured by the volume their faces enclose (the mesh
// lifted onto the exact surfaces), and the result check that refuses a result whose volume
// or facing the operation does not allow.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boolean_support.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"

namespace quillmont::anvilcrest::boolean::test {
namespace {

// What a unit ball shares with a cylinder of radius r whose axis (along z) stands d from its
// centre, r + d < 1: the ball's chord length over the cylinder's disc, in polar steps about the
// axis (Simpson in both directions).
double ball_in_cylinder(double r, double d) {
    const int n = 400;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double rho = r * i / n;
        const double wi = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
        double ring = 0.0;
        for (int j = 0; j <= n; ++j) {
            const double t = 2 * kPi * j / n;
            const double wj = (j == 0 || j == n) ? 1 : (j % 2 == 1 ? 4 : 2);
            const double x = d + rho * std::cos(t);
            const double y = rho * std::sin(t);
            ring += wj * 2.0 * std::sqrt(std::fmax(0.0, 1.0 - x * x - y * y));
        }
        sum += wi * rho * ring * (2 * kPi / n) / 3.0;
    }
    return sum * (r / n) / 3.0;
}

struct Pair {
    std::string name;
    TrimmedBrep a;
    TrimmedBrep b;
    double va, vb, common;
};

TEST(BooleanVolumes, ResultsEncloseTheClosedFormsAndJoinPlusCommonIsBothOperands) {
    const double ball = 4.0 / 3.0 * kPi;
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;  // unit sphere cap of height 0.5
    std::vector<Pair> pairs;
    pairs.push_back({"box and cylinder through", box_at({2, 2, 2}, {}),
                     cylinder_z(0.5, 4, 0, 0, -2), 8.0, kPi, kPi * 0.5});
    pairs.push_back(
        {"spheres one apart", sphere_at(1, {}), sphere_at(1, {1, 0, 0}), ball, ball, 2 * cap});
    pairs.push_back(
        {"boxes corner", box_at({2, 2, 2}, {}), box_at({2, 2, 2}, {1, 1, 1}), 8.0, 8.0, 1.0});
    pairs.push_back({"sphere and cylinder", sphere_at(1, {}), cylinder_z(0.3, 4, 0.2, 0, -2), ball,
                     kPi * 0.09 * 4, ball_in_cylinder(0.3, 0.2)});
    for (const Pair& p : pairs) {
        const struct {
            BooleanOp op;
            double exact;
        } rows[] = {{BooleanOp::Join, p.va + p.vb - p.common},
                    {BooleanOp::Cut, p.va - p.common},
                    {BooleanOp::Common, p.common}};
        double sum = 0.0;
        for (const auto& row : rows) {
            const std::string what = p.name + " " + std::string(boolean_op_name(row.op));
            NullProgressSink sink;
            const auto out = boolean_solids(p.a, p.b, row.op, 1e-3, sink);
            if (!out) {
                ADD_FAILURE() << what << ": " << error_text(out);
                continue;
            }
            // Lifted onto the faces, a mesh at a chord of 1e-3 comes within 7.5e-7 of these
            // volumes (at 1e-4 within 4.5e-8).
            const EnclosedVolume v = enclosed_volume(out->solid, 1e-3);
            EXPECT_EQ(v.unpaired_edges, 0u) << what;
            EXPECT_NEAR(v.volume, row.exact, 1e-5 * row.exact) << what;
            if (row.op != BooleanOp::Cut) sum += v.volume;
        }
        EXPECT_NEAR(sum, p.va + p.vb, 1e-5 * (p.va + p.vb)) << p.name;
    }
}

TEST(BooleanVolumes, LiftedVolumesOfThePrimitivesMatchTheirFormulas) {
    const struct {
        const char* name;
        TrimmedBrep body;
        double exact;
    } rows[] = {{"ball", sphere_at(1, {}), 4.0 / 3.0 * kPi},
                {"cylinder", cylinder_z(0.5, 2, 0, 0, 0), kPi * 0.5},
                {"torus", moved(build_torus(2, 0.5), {}), 2 * kPi * kPi * 2 * 0.25},
                {"cone", moved(build_cone(1, 2), {}), kPi * 2 / 3.0}};
    for (const auto& r : rows) {
        // At a chord of 1e-3 the flat mesh misses by 4e-4 to 2e-3 of the volume; lifted onto the
        // faces it comes within a millionth.
        const EnclosedVolume v = enclosed_volume(r.body, 1e-3);
        EXPECT_EQ(v.unpaired_edges, 0u) << r.name;
        EXPECT_NEAR(v.volume, r.exact, 2e-6 * r.exact) << r.name;
        const double flat = mesh_volume(mesh_brep_default_filler(r.body, 1e-3, 0.0).mesh);
        EXPECT_GT(std::fabs(flat - r.exact), 100 * std::fabs(v.volume - r.exact)) << r.name;
    }
}

TEST(BooleanVolumes, ResultsTheOperationCannotMakeAreRefusedWithTheirReason) {
    const TrimmedBrep a = box_at({2, 2, 2}, {});
    const TrimmedBrep b = cylinder_z(0.5, 4, 0, 0, -2);
    const auto state = hand_over(a, b, BooleanOp::Cut);
    ASSERT_NE(state, nullptr);
    // The cut's own result passes.
    const TrimmedBrep cut = box_at({2, 2, 2}, {});
    EXPECT_TRUE(check_result_volume(*state, cut)) << error_text(check_result_volume(*state, cut));
    // More than the first solid: no cut leaves that.
    const auto big = check_result_volume(*state, box_at({3, 3, 3}, {}));
    ASSERT_FALSE(big);
    EXPECT_NE(error_text(big).find("cut: the result encloses a volume of 27"), std::string::npos)
        << error_text(big);
    // Less than the first less the second.
    const auto small = check_result_volume(*state, box_at({0.5, 0.5, 0.5}, {}));
    ASSERT_FALSE(small);
    EXPECT_NE(error_text(small).find("more than 0 and between 4.4"), std::string::npos)
        << error_text(small);
    // A face turned inside out: its mesh no longer closes facing out.
    TrimmedBrep turned = box_at({2, 2, 2}, {});
    turned.faces[0].reversed ^= 1;
    const auto inside_out = check_result_volume(*state, turned);
    ASSERT_FALSE(inside_out);
    EXPECT_NE(error_text(inside_out).find("do not make one shell facing out"), std::string::npos)
        << error_text(inside_out);
    // Told where, the text names a point on the rim of the turned face.
    std::vector<Vec3> asked;
    const auto where = [&asked](const Vec3& p) {
        asked.push_back(p);
        return std::string("at the rim");
    };
    const std::string placed = error_text(check_result_volume(*state, turned, where));
    EXPECT_NE(placed.find("once each way, the first at the rim)"), std::string::npos) << placed;
    ASSERT_EQ(asked.size(), 1u);
    const Surface* face = brep_face_surface(turned, turned.faces[0]);
    ASSERT_NE(face, nullptr);
    const auto uv = surface_params(*face, asked[0], std::nullopt);
    ASSERT_TRUE(uv);
    EXPECT_NEAR(distance(surface_point(*face, uv->x, uv->y), asked[0]), 0.0, 1e-12);
}

// Results on spheres written as BRep text and read back. The sphere's face between the two
// bands a rod through its poles leaves is bounded by the bands and a seam arc of three points
// along 168 degrees, which must not be taken to run through the poles (the text would gain
// edges there and a wire that crosses itself); the cap a cut turns over runs its loop the other
// way round its sphere's parameters, which must not make it a hole in the whole sphere.
TEST(BooleanVolumes, SphereResultsKeepTheirFacesThroughTheirTexts) {
    const TrimmedBrep ball = sphere_at(1, {});
    const TrimmedBrep rod = cylinder_z(0.3, 4, 0.2, 0, -2);
    const TrimmedBrep other = sphere_at(1, {1, 0, 0});
    const struct {
        const char* name;
        const TrimmedBrep& b;
        BooleanOp op;
    } rows[] = {{"sphere join cylinder", rod, BooleanOp::Join},
                {"sphere cut cylinder", rod, BooleanOp::Cut},
                {"spheres one apart cut", other, BooleanOp::Cut}};
    for (const auto& r : rows) {
        NullProgressSink sink;
        const auto out = boolean_solids(ball, r.b, r.op, 1e-3, sink);
        ASSERT_TRUE(out) << r.name << ": " << error_text(out);
        const auto text = brep_file::merge_brep_shapes({{&out->solid, Transform::identity()}});
        ASSERT_TRUE(text) << r.name;
        auto doc = brep_file::parse_brep_document(*text);
        ASSERT_TRUE(doc) << r.name;
        auto bodies = brep_file::convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && bodies->bodies.size() == 1) << r.name;
        const TrimmedBrep& back = *bodies->bodies[0].body;
        if (r.b.faces.size() == 1) {
            const double before = enclosed_volume(out->solid, 1e-4).volume;
            EXPECT_NEAR(enclosed_volume(back, 1e-4).volume, before, 1e-5 * before) << r.name;
            continue;
        }
        for (const BrepFace& face : back.faces) {
            const Surface* s = brep_surface(back, face.surface);
            if (s == nullptr || !std::holds_alternative<Surface::Sphere>(s->kind)) continue;
            for (const std::uint64_t l : face.loops) {
                for (const std::uint64_t t : back.loops[l].trims) {
                    const BrepTrim& trim = back.trims[t];
                    const Curve* c = brep_pcurve(back, trim.pcurve);
                    ASSERT_NE(c, nullptr) << r.name;
                    for (const double at : {trim.t0, trim.t1}) {
                        const Vec3 uv = curve_point(*c, at);
                        EXPECT_LT(std::fabs(surface_point(*s, uv.x, uv.y).z), 1.0 - 1e-3) << r.name;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean::test
