// Booleans of primitives turned about random axes and moved off the origin, with their results
// written as BRep text, read back and checked there: every edge bounds two faces and has its
// curve, the mesh closes facing out, and the volume is Open CASCADE's (BRepAlgoAPI on the same
// operands read from their BRep texts, BRepGProp's adaptive integration at 1e-9).

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/tests/boolean_support.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest::boolean::test {
namespace {

enum class Kind { Box, Cylinder, Cone, Sphere, Torus };

// A primitive at the origin (a cylinder or cone centred on its height), turned by `angle` about
// `axis` and moved by `move`.
struct Placed {
    Kind kind;
    double a, b, c;  // box sides; cylinder and cone radius, height; sphere radius; torus radii
    Vec3 axis;
    double angle;
    Vec3 move;
};

TrimmedBrep build(const Placed& p) {
    KernelResult<TrimmedBrep> body;
    double lift = 0.0;
    switch (p.kind) {
        case Kind::Box:
            body = build_cuboid(p.a, p.b, p.c);
            break;
        case Kind::Cylinder:
            body = build_cylinder(p.a, p.b);
            lift = -p.b / 2;
            break;
        case Kind::Cone:
            body = build_cone(p.a, p.b);
            lift = -p.b / 2;
            break;
        case Kind::Sphere:
            body = build_sphere(p.a);
            break;
        case Kind::Torus:
            body = build_torus(p.a, p.b);
            break;
    }
    EXPECT_TRUE(body);
    const TrimmedBrep centred = moved(std::move(body), {0, 0, lift});
    const Vec3 k = normalize_or(p.axis);
    const double c = std::cos(p.angle);
    const double s = std::sin(p.angle);
    const auto turn = [&](const Vec3& v) {
        return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
    };
    const Frame frame{p.move, turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1})};
    auto out = place_solid(centred, frame);
    EXPECT_TRUE(out);
    return std::move(*out);
}

struct Step {
    BooleanOp op;
    Placed with;
};

struct Fold {
    const char* name;
    Placed first;
    std::vector<Step> steps;
    double tol;
    double volume;  // Open CASCADE's
};

TrimmedBrep read_back(const TrimmedBrep& body) {
    const auto text = brep_file::merge_brep_shapes({{&body, Transform::identity()}});
    EXPECT_TRUE(text);
    auto doc = brep_file::parse_brep_document(*text);
    EXPECT_TRUE(doc);
    auto bodies = brep_file::convert_body_nodes(*doc);
    EXPECT_TRUE(bodies && bodies->bodies.size() == 1);
    return *bodies->bodies[0].body;
}

void check_fold(const Fold& f) {
    SCOPED_TRACE(f.name);
    NullProgressSink sink;
    TrimmedBrep body = build(f.first);
    for (const Step& s : f.steps) {
        auto out = run_boolean(body, build(s.with), s.op, f.tol, sink);
        ASSERT_TRUE(out) << error_text(out);
        body = std::move(*out);
    }
    const TrimmedBrep back = read_back(body);
    const ManifoldCounts counts = brep_manifold_counts(back);
    EXPECT_EQ(counts.open_edges, 0u);
    EXPECT_EQ(counts.multi_face_edges, 0u);
    EXPECT_EQ(curveless_trims(back, f.tol), 0u);
    const EnclosedVolume v = enclosed_volume(back, 1e-4 * std::cbrt(f.volume));
    EXPECT_EQ(v.unpaired_edges, 0u);
    EXPECT_NEAR(v.volume, f.volume, 1e-6 * f.volume);
}

const Placed kCubeBoxA{Kind::Box,
                       39.974291832066896,
                       22.946197267849769,
                       19.675660292847521,
                       {-0.70989294582092421, 0.70000418999931946, -0.077756925460611998},
                       1.3756950677764268,
                       {1.8655474793519864, 4.2960972615697317, -2.999265170066904}};

TEST(BooleanGeneralPosition, PlacedFoldsAreAnsweredAtTheCheckersVolume) {
    // A box joined with a turned cylinder (its end circle reached by the first box) and a second
    // box: the cylinder's faces used to find a pole far along its axis, where the rounding of
    // its points turns the chord across it, and their edges lost their curves.
    const Placed turned_cylinder{Kind::Cylinder,
                                 8.3646580459460651,
                                 41.162458589448285,
                                 0,
                                 {0.70715252484292834, 0.66557799387374572, -0.23862363814021351},
                                 2.7621436697002291,
                                 {10.630499114769902, -0.74319418247420221, -8.0838559465176125}};
    const Placed second_box{Kind::Box,
                            34.681404056178167,
                            23.450043175410311,
                            22.594121819613701,
                            {-0.88822889227815893, -0.079310296465180008, -0.45250338318836919},
                            2.3205808231661305,
                            {6.1355017343681482, 7.1117984825967824, 6.9758851376507396}};
    // A box joined with a cone whose apex it leaves: the seam from the cut rim runs to the cap
    // round the apex, whose first point lies on the seam but reads back a hair off it.
    const Placed small_box{Kind::Box,
                           0.12598814311604228,
                           0.10788095518716825,
                           0.14761263321019813,
                           {-0.2407049714250995, 0.56848269394384632, -0.49258574509948283},
                           1.2446776579416039,
                           {45.028052283734212, 29.09475741081183, 8.9196881414954987}};
    const Placed cone{Kind::Cone,
                      0.2355633522470969 / 2,
                      0.24584323168589123,
                      0,
                      {-0.59120242895385977, 0.96515500924024988, 0.34743953432852526},
                      0.8169927152054316,
                      {44.965637881105131, 29.200596694033969, 8.9112316061561394}};
    // A sphere joined with a box whose corner lies 5e-6 off the sphere: the sphere's rim ran
    // from the crossing beside the corner out to the corner and back, an edge of no length.
    const Placed ball{Kind::Sphere,
                      0.13375056232098417 / 2,
                      0,
                      0,
                      {-0.44737832494850527, 0.70323659883581846, 0.3357321645025606},
                      2.4014695831109734,
                      {-0.0044953717850610307, -0.0020663540675316203, -0.029972110013804027}};
    const Placed corner_box{Kind::Box,
                            0.12961096932697697,
                            0.088741321952071198,
                            0.061636264847899122,
                            {-0.80495411124323191, -0.35187315849685008, 0.50412218300274692},
                            0.26045904527782082,
                            {-0.022765302437726943, -0.027833315447793258, -0.0065187038914719725}};
    // A box joined with a turned and moved sphere: the runs round the sphere's poles are one
    // point in space, and once placed their rounding no longer told one u from another, so the
    // face's mesh read its seam as a slit and did not close.
    const Placed long_box{Kind::Box,
                          15.140340095243303,
                          52.368275576289221,
                          57.094036749358409,
                          {-0.79598888931462652, -0.21826058444046209, -0.56459189275739263},
                          0.80285001633156239,
                          {-17.788756918277944, -4.3011132954143712, -14.260740989629033}};
    const Placed placed_ball{Kind::Sphere,
                             28.99015844419867,
                             0,
                             0,
                             {-0.0080598072117762879, -0.68371134718486404, 0.72970804657641486},
                             1.5632826998222809,
                             {3.763154483106236, -16.513821637149974, -12.760963852909015}};
    const std::vector<Fold> folds = {
        {"box join cylinder join box at 1e-3",
         kCubeBoxA,
         {{BooleanOp::Join, turned_cylinder}, {BooleanOp::Join, second_box}},
         1e-3,
         30424.69036},
        {"box join cylinder join box at 1e-6",
         kCubeBoxA,
         {{BooleanOp::Join, turned_cylinder}, {BooleanOp::Join, second_box}},
         1e-6,
         30424.69036},
        {"box join cone", small_box, {{BooleanOp::Join, cone}}, 1e-3, 0.00543755258},
        {"sphere join box by its corner",
         ball,
         {{BooleanOp::Join, corner_box}},
         1e-3,
         0.001519503474},
        {"box join placed sphere at 1e-3",
         long_box,
         {{BooleanOp::Join, placed_ball}},
         1e-3,
         134872.861343},
        {"box join placed sphere at 1e-6",
         long_box,
         {{BooleanOp::Join, placed_ball}},
         1e-6,
         134872.861343},
    };
    for (const Fold& f : folds) check_fold(f);
}

// A primitive placed by twelve numbers: the origin, then the x, y and z axes.
struct Framed {
    Kind kind;
    double a, b;  // box sides a, b and c; cylinder and cone radius, height; torus radii
    double c;
    std::array<double, 12> f;
};

TrimmedBrep build(const Framed& p) {
    KernelResult<TrimmedBrep> body;
    switch (p.kind) {
        case Kind::Box:
            body = build_cuboid(p.a, p.b, p.c);
            break;
        case Kind::Cylinder:
            body = build_cylinder(p.a, p.b);
            break;
        case Kind::Cone:
            body = build_cone(p.a, p.b);
            break;
        case Kind::Sphere:
            body = build_sphere(p.a);
            break;
        case Kind::Torus:
            body = build_torus(p.a, p.b);
            break;
    }
    EXPECT_TRUE(body);
    const auto& f = p.f;
    const Frame frame{
        {f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}, {f[9], f[10], f[11]}};
    auto out = place_solid(*body, frame);
    EXPECT_TRUE(out);
    return std::move(*out);
}

struct FramedFold {
    const char* name;
    std::vector<Framed> operands;  // the first, then each joined, cut or commoned in turn
    std::vector<BooleanOp> ops;
    std::vector<double> tols;
    double volume;  // Open CASCADE's
};

TEST(BooleanGeneralPosition, RingsOfNeighbouringFacesAgree) {
    // A capsule (a sphere of the cylinder's radius centred on its rim circle): where two faces
    // meet at a tangent the crossings of their meshes lie in a band along the curve, and the
    // sphere's ring ran through a crossing a tolerance off the cylinder's straight edge, so that
    // the two edges there bound one face each.
    // A box joined with a box whose edge crosses its face beside the corner where two of its own
    // faces meet that face: the ring's narrow notch there was read as two crossings snapping had
    // moved past each other, and swapped.
    const Framed capsule_cylinder{
        Kind::Cylinder,
        0.14358715298079833,
        0.55676828670894585,
        0,
        {7.120502133837547, -49.1963673354604, -8.349325444805835, 0.4287204822200401,
         -0.8605658973089256, -0.27500015366159347, 0.6729829294365743, 0.10112593625432698,
         0.7327124413462982, -0.6027376915474782, -0.49919924018929507, 0.6225009187000831}};
    const Framed capsule_sphere{
        Kind::Sphere,
        0.14358715298079833,
        0,
        0,
        {6.784916901979753, -49.474305641147005, -8.002736674826446, 0.4287204822200401,
         -0.8605658973089256, -0.27500015366159347, 0.6729829294365743, 0.10112593625432698,
         0.7327124413462982, -0.6027376915474782, -0.49919924018929507, 0.6225009187000831}};
    const Framed notch_box_a{
        Kind::Box,
        1.5417163218348005,
        1.3984316575075215,
        0.82850980362191151,
        {18.026794724000236, 17.085278504449175, 14.330954101320334, 0.93897756678471422,
         0.32921442577319204, 0.09969448800151931, -0.29920408329796722, 0.92468346820898994,
         -0.23545148153880241, -0.16969986921880859, 0.19125466133880598, 0.96675933349686261}};
    const Framed notch_box_b{
        Kind::Box,
        0.70337517368960223,
        1.339087731184033,
        1.0626386066270102,
        {18.297953240974426, 17.058616568507784, 14.417531472278091, 0.85597685874332818,
         -0.51338918945609391, -0.061115934464914118, 0.33710020067968965, 0.4645681608421644,
         0.81886499414338265, -0.39200391834472492, -0.72153167919457573, 0.57072319378227343}};
    const std::vector<FramedFold> folds = {
        // The capsule's volume in closed form: the cylinder and the sphere's half outside it.
        {"capsule",
         {capsule_cylinder, capsule_sphere},
         {BooleanOp::Join},
         {1e-3},
         0.04226267045553578},
        {"box join box with an edge beside a corner",
         {notch_box_a, notch_box_b},
         {BooleanOp::Join},
         {1e-3, 1e-6},
         2.114780118},
    };
    for (const FramedFold& f : folds) {
        for (const double tol : f.tols) {
            SCOPED_TRACE(::testing::Message() << f.name << " at " << tol);
            NullProgressSink sink;
            TrimmedBrep body = build(f.operands[0]);
            bool answered = true;
            for (std::size_t k = 0; k < f.ops.size() && answered; ++k) {
                auto out = run_boolean(body, build(f.operands[k + 1]), f.ops[k], tol, sink);
                answered = static_cast<bool>(out);
                EXPECT_TRUE(out) << error_text(out);
                if (out) body = std::move(*out);
            }
            if (!answered) continue;
            const TrimmedBrep back = read_back(body);
            const ManifoldCounts counts = brep_manifold_counts(back);
            EXPECT_EQ(counts.open_edges, 0u);
            EXPECT_EQ(counts.multi_face_edges, 0u);
            EXPECT_EQ(curveless_trims(back, tol), 0u);
            const EnclosedVolume v = enclosed_volume(back, 1e-4 * std::cbrt(f.volume));
            EXPECT_EQ(v.unpaired_edges, 0u);
            EXPECT_NEAR(v.volume, f.volume, 1e-6 * f.volume);
        }
    }
}

TEST(BooleanGeneralPosition, PlacedSpheresMeshClosed) {
    // Spheres turned and moved, meshed as operands at a ten-thousandth and at two thousandths
    // of their radius: each mesh closes facing out. The runs round the poles are one point in
    // space, and once placed the rounding of their copies no longer told one u from another.
    const Placed spheres[] = {
        {Kind::Sphere,
         19.796734086469158,
         0,
         0,
         {0.0058633268372451086, 0.10696546621945013, -0.41089850613423551},
         1.6777303813387316,
         {22.394870825761405, 4.9470151215544984, 3.7634072726421994}},
        {Kind::Sphere,
         2.8572575736591861,
         0,
         0,
         {0.48211006539972034, 0.38731356751514301, 0.38152297440987215},
         0.12747153506030867,
         {1.1841396457441811, 23.076358413359316, 5.4212907703692528}},
        {Kind::Sphere,
         14.724558652110657,
         0,
         0,
         {-0.43579149382924265, 0.40855617444429371, 0.11691514151958526},
         0.81481857076977315,
         {-1.2069686205158803, -16.000909074675715, -0.89391943807430596}},
    };
    for (const Placed& p : spheres) {
        const TrimmedBrep ball = build(p);
        for (const double share : {1e-4, 2e-3}) {
            const double tol = share * p.a;
            SCOPED_TRACE(::testing::Message() << "radius " << p.a << " at " << tol);
            const auto mesh = check_mesh_closed(ball, 0, tol, "the sphere", true, std::nullopt);
            EXPECT_TRUE(mesh) << error_text(mesh);
        }
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean::test
