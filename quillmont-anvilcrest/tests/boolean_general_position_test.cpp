// Booleans of primitives turned about random axes and moved off the origin, with their results
// written as BRep text, read back and checked there: every edge bounds two faces and has its
// curve, the mesh closes facing out, and the volume is Open CASCADE's (BRepAlgoAPI on the same
// operands read from their BRep texts, BRepGProp's adaptive integration at 1e-9).

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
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

KernelResult<TrimmedBrep> primitive(Kind kind, double a, double b, double c) {
    switch (kind) {
        case Kind::Box:
            return build_cuboid(a, b, c);
        case Kind::Cylinder:
            return build_cylinder(a, b);
        case Kind::Cone:
            return build_cone(a, b);
        case Kind::Sphere:
            return build_sphere(a);
        case Kind::Torus:
            return build_torus(a, b);
    }
    return build_sphere(a);
}

TrimmedBrep build(const Placed& p) {
    KernelResult<TrimmedBrep> body = primitive(p.kind, p.a, p.b, p.c);
    const bool axial = p.kind == Kind::Cylinder || p.kind == Kind::Cone;
    const double lift = axial ? -p.b / 2 : 0.0;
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

// A long box and a turned, moved sphere: joined, the runs round the sphere's poles are one
// point in space, and once placed their rounding no longer told one u from another, so the
// face's mesh read its seam as a slit and did not close.
const Placed kLongBox{Kind::Box,
                      15.140340095243303,
                      52.368275576289221,
                      57.094036749358409,
                      {-0.79598888931462652, -0.21826058444046209, -0.56459189275739263},
                      0.80285001633156239,
                      {-17.788756918277944, -4.3011132954143712, -14.260740989629033}};
const Placed kPlacedBall{Kind::Sphere,
                         28.99015844419867,
                         0,
                         0,
                         {-0.0080598072117762879, -0.68371134718486404, 0.72970804657641486},
                         1.5632826998222809,
                         {3.763154483106236, -16.513821637149974, -12.760963852909015}};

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
    // A box joined with a cylinder whose axis runs 1.4 degrees off the box's face: the face cuts
    // the cylinder in the tip of an ellipse 83 long, where the surfaces graze and the meshes
    // cross seldom, so a chord across the tip stood 0.045 off the ellipse and took no curve.
    const Placed grazed_box{Kind::Box,
                            8.3639037107812264,
                            4.2098681645973741,
                            7.7225039030417602,
                            {-0.43019200286100134, 0.007354245463410658, 0.9027074585645696},
                            1.9670209027599121,
                            {-1.3407074984095895, -0.64609082366320347, 0.22106329161412155}};
    const Placed grazing_cylinder{Kind::Cylinder,
                                  2.0787022739354941,
                                  5.0312762165136453,
                                  0,
                                  {0.5736173047579617, 0.02091171823223545, -0.8188564512310978},
                                  0.9060919006904816,
                                  {-0.3592980028304897, -1.9263670643883037, -0.7645767914749411}};
    const std::vector<Fold> folds = {
        {"box join a cylinder grazing its face",
         grazed_box,
         {{BooleanOp::Join, grazing_cylinder}},
         1e-3,
         274.6458334},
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
         kLongBox,
         {{BooleanOp::Join, kPlacedBall}},
         1e-3,
         134872.861343},
        {"box join placed sphere at 1e-6",
         kLongBox,
         {{BooleanOp::Join, kPlacedBall}},
         1e-6,
         134872.861343},
    };
    for (const Fold& f : folds) check_fold(f);
}

// Loops whose parameter curves, read back, leave a gap of more than `gap` in (u, v) between
// two that follow each other: a reader that checks wires in (u, v) finds them open.
std::size_t loops_open_in_uv(const TrimmedBrep& body, double gap) {
    std::size_t open = 0;
    for (const BrepLoop& loop : body.loops) {
        const auto ends = [&](std::uint64_t t) -> std::optional<std::pair<Vec3, Vec3>> {
            if (t >= body.trims.size()) return std::nullopt;
            const BrepTrim& trim = body.trims[t];
            if (!trim.pcurve || *trim.pcurve >= body.pcurves.size() || !body.pcurves[*trim.pcurve])
                return std::nullopt;
            const Curve& c = *body.pcurves[*trim.pcurve];
            return std::pair{curve_point(c, trim.t0), curve_point(c, trim.t1)};
        };
        bool gaps = false;
        for (std::size_t i = 0; i < loop.trims.size() && loop.trims.size() > 1; ++i) {
            const auto a = ends(loop.trims[i]);
            const auto b = ends(loop.trims[(i + 1) % loop.trims.size()]);
            if (!a || !b) continue;
            double d = INFINITY;
            for (const Vec3& p : {a->first, a->second})
                for (const Vec3& q : {b->first, b->second}) d = std::fmin(d, distance(p, q));
            if (d > gap) gaps = true;
        }
        if (gaps) ++open;
    }
    return open;
}

TEST(BooleanGeneralPosition, WrittenTextsHoldTheResultsFaces) {
    // Results whose text must read back as the same solid (closed, every edge with its curve,
    // the kernel's own volume), whatever that volume's distance from the peer's: written and
    // read, the text shows the writer's faults apart from the engine's.
    struct Case {
        const char* name;
        std::vector<Kind> kind;
        std::vector<std::array<double, 3>> dims;
        std::vector<Frame> frame;
        std::vector<BooleanOp> ops;  // each with the next operand
        double tol;
        double size;  // the result's, for the chord
        double rel;   // the read-back volume's reach of the kernel's
    };
    // A cone cut by a box that it crosses a hair from the box's edge: the engine leaves there an
    // arc of the cone's ellipse 6e-4 long between two of the box's faces, a fifth of a
    // tolerance from the one it does not lie in. The arc was written the long way round its
    // ellipse, and its image on the other face with the ellipse's own axes, which a tilted
    // plane does not keep.
    const Case cases[] = {
        {"cone cut box grazing its edge",
         {Kind::Cone, Kind::Box},
         {{0.33733241670180913, 1.3235204332339745, 0},
          {1.1008066695280376, 1.3054231212743106, 0.99917630437585292}},
         {Frame{{-0.26436538328198467, 0.38310981768847441, 0.74895457739543436},
                {0.96397234077278826, -0.021692967448521852, 0.26511646759171648},
                {-0.18737851049206061, -0.76279265074982927, 0.61889956032285709},
                {0.18880312505572844, -0.64627918667192619, -0.73937581299624933}},
          Frame{{0.20659158895266297, -0.02174396985186863, 0.17564284934521854},
                {0.40231123151624804, -0.082532718737120314, 0.91177520438633297},
                {0.90684899520445683, 0.17253857179533671, -0.38451962386787569},
                {-0.1255809415976285, 0.98153899137053391, 0.14425891836128607}}},
         {BooleanOp::Cut},
         1e-3,
         0.4,
         1e-7},
        // The common of two cones, one's apex inside the other: the apex face's loop runs round
        // the cut rim, down the seam to the apex and back up, its ends a few millionths of a
        // turn apart in u; the seam's second use was left on the first one's side and the
        // loop did not close in (u, v). (Open CASCADE reads the text at the peer's volume within
        // 3e-7; the reader here meshes the apex face 9e-4 short.)
        {"cone common cone round an apex",
         {Kind::Cone, Kind::Cone},
         {{3.4484260471840278, 13.840085885656601, 0}, {3.955518994203477, 8.5438250371689897, 0}},
         {Frame{{14.79805095171313, -4.119346650873327, -4.7797979806721047},
                {-0.72302787828909887, 0.52522566478278154, -0.44874122639919017},
                {-0.30563053155647807, -0.82575133389841959, -0.47405138196769925},
                {-0.61953261850952512, -0.20560334534843042, 0.75756623405763368}},
          Frame{{7.6554457359793089, -2.6259340961488666, -4.1818484419410655},
                {0.99449802245941321, 0.1047352800188662, -0.0020504740149993525},
                {-0.095351078480217788, 0.91315064676320745, 0.39631309358712258},
                {0.043380354504958196, -0.39393707293843988, 0.91811313431827046}}},
         {BooleanOp::Common},
         1e-3,
         10.0,
         2e-3},
        // A torus joined with a box and cut by another: a plane of the second box bounds a face
        // by one closed traced curve whose other face split it at the curve's seam. Starting at
        // the corner where two traced pieces join, the curve's way out of that point read as
        // against its points, the trim was not split, and the face took one of the two edges
        // for the whole curve (its area 9.46 where the peer's is 11.80).
        {"torus join box cut box round a closed traced curve",
         {Kind::Torus, Kind::Box, Kind::Box},
         {{10.370398165745863, 5.6175395036427815, 0},
          {11.468232110609396, 8.1673794154857013, 18.042236370638332},
          {21.352973254815748, 8.9514095261483213, 23.569738789340438}},
         {Frame{{-3.3263808151078194, -1.0093675218509108, 2.3618836679316595},
                {0.98214100385468805, -0.066804609498985798, -0.17588687471495307},
                {0.0244845469386385, 0.972272755028042, -0.23256439278485994},
                {0.18654638969574078, 0.22410451575072962, 0.95654462024079978}},
          Frame{{-3.2331957493326189, -2.2070370162804012, 5.0485913380394614},
                {-0.02369214122583152, 0.38579121300028835, -0.92228185627599857},
                {0.19829010254302876, -0.90239843907293071, -0.38256776183078112},
                {-0.97985698838024871, -0.19194321329628783, -0.055118827925540348}},
          Frame{{2.1913400927325828, -3.9566149652295186, -2.2388409093388844},
                {-0.79036192388683357, 0.54099473280326227, -0.28749387532437987},
                {-0.2674363473964681, -0.72686664225014219, -0.63256832395816309},
                {-0.55118583922406683, -0.4230716055978358, 0.71916937307961781}}},
         {BooleanOp::Join, BooleanOp::Cut},
         1e-3,
         40.0,
         1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrimmedBrep> operands;
        for (std::size_t i = 0; i < c.kind.size(); ++i) {
            const auto& d = c.dims[i];
            auto body = c.kind[i] == Kind::Cone    ? build_cone(d[0], d[1])
                        : c.kind[i] == Kind::Torus ? build_torus(d[0], d[1])
                                                   : build_cuboid(d[0], d[1], d[2]);
            ASSERT_TRUE(body);
            auto placed = place_solid(*body, c.frame[i]);
            ASSERT_TRUE(placed);
            operands.push_back(std::move(*placed));
        }
        NullProgressSink sink;
        KernelResult<TrimmedBrep> out = std::move(operands[0]);
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            out = run_boolean(*out, operands[i + 1], c.ops[i], c.tol, sink);
            ASSERT_TRUE(out) << error_text(out);
        }
        // Both volumes at one chord, so that the mesh's own shortfall cancels: at 3e-5 of the
        // result's size the read-back volumes reach 5.5e-11, 6.5e-4 and 1.1e-11 of ours (at 1e-5:
        // 2.7e-12, 8.3e-4 and 3.3e-12), each far inside its bound.
        const double chord = 3e-5 * c.size;
        const EnclosedVolume ours = enclosed_volume(*out, chord);
        // A result of several lumps reads back as a body each.
        const auto text = brep_file::merge_brep_shapes({{&*out, Transform::identity()}});
        ASSERT_TRUE(text);
        auto doc = brep_file::parse_brep_document(*text);
        ASSERT_TRUE(doc);
        auto bodies = brep_file::convert_body_nodes(*doc);
        ASSERT_TRUE(bodies && !bodies->bodies.empty());
        double volume = 0.0;
        for (const auto& read : bodies->bodies) {
            const TrimmedBrep& back = *read.body;
            const ManifoldCounts counts = brep_manifold_counts(back);
            EXPECT_EQ(counts.open_edges, 0u);
            EXPECT_EQ(counts.multi_face_edges, 0u);
            EXPECT_EQ(curveless_trims(back, c.tol), 0u);
            EXPECT_EQ(loops_open_in_uv(back, 1e-3), 0u);
            const EnclosedVolume v = enclosed_volume(back, chord);
            EXPECT_EQ(v.unpaired_edges, 0u);
            volume += v.volume;
        }
        EXPECT_NEAR(volume, ours.volume, c.rel * ours.volume);
    }
}

// A primitive placed by twelve numbers: the origin, then the x, y and z axes.
struct Framed {
    Kind kind;
    double a, b;  // box sides a, b and c; cylinder and cone radius, height; torus radii
    double c;
    std::array<double, 12> f;
};

TrimmedBrep build(const Framed& p) {
    KernelResult<TrimmedBrep> body = primitive(p.kind, p.a, p.b, p.c);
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

// The loops of the body that pass one of their corners twice: a loop that touches itself, which
// a reader takes for a wire that crosses itself (a hole whose rim touches the face's outline is
// a loop of its own through that corner).
std::size_t pinched_loops(const TrimmedBrep& body) {
    std::size_t pinched = 0;
    for (const BrepLoop& loop : body.loops) {
        std::vector<Vec3> corners;
        for (const std::uint64_t t : loop.trims) {
            const BrepTrim& trim = body.trims[t];
            if (!trim.point_list || *trim.point_list >= body.point_lists.size()) continue;
            const auto& points = body.point_lists[*trim.point_list];
            if (!points.empty()) corners.push_back(trim.reversed ? points.back() : points.front());
        }
        bool twice = false;
        for (std::size_t i = 0; i < corners.size() && !twice; ++i) {
            for (std::size_t j = i + 1; j < corners.size() && !twice; ++j)
                twice = distance(corners[i], corners[j]) == 0.0;
        }
        if (twice) ++pinched;
    }
    return pinched;
}

// Each step answered at each tolerance, and the text read back closed, every edge with its
// curve, no loop touching itself, at the peer's volume.
void check_framed_fold(const FramedFold& f) {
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
        EXPECT_EQ(pinched_loops(back), 0u);
        const EnclosedVolume v = enclosed_volume(back, 1e-4 * std::cbrt(f.volume));
        EXPECT_EQ(v.unpaired_edges, 0u);
        EXPECT_NEAR(v.volume, f.volume, 1e-6 * f.volume);
    }
}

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
    // A smaller capsule: its cap, inside the sphere, kept slivers thinner than the tolerance
    // between crossings on the rim, whose edges the cylinder's and the sphere's rings there
    // already ran, so that they bounded three faces or one.
    const Framed small_cylinder{
        Kind::Cylinder,
        0.079591239317185827,
        0.43321346283526574,
        0,
        {0.1984949196316213, 0.057781494759853093, -0.064649376170105591, 0.37975112868527472,
         -0.81514380810948683, 0.43741245108366994, 0.12660822336191047, 0.51417987873323123,
         0.84828616049244854, -0.91638389228499673, -0.26675761358702349, 0.29846429862540647}};
    const Framed small_sphere{
        Kind::Sphere,
        0.079591239317185827,
        0,
        0,
        {-0.1984949196316213, -0.057781494759853093, 0.064649376170105591, 0.37975112868527472,
         -0.81514380810948683, 0.43741245108366994, 0.12660822336191047, 0.51417987873323123,
         0.84828616049244854, -0.91638389228499673, -0.26675761358702349, 0.29846429862540647}};
    const std::vector<FramedFold> folds = {
        {"small capsule",
         {small_cylinder, small_sphere},
         {BooleanOp::Join},
         {1e-3},
         0.009677467346},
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
    for (const FramedFold& f : folds) check_framed_fold(f);
}

TEST(BooleanGeneralPosition, FacesKeepTheirOwnEdgesAndLoops) {
    // A cone cut by a box that it crosses a hair from the box's edge: the box's edge 6e-4 long
    // between its corner and where the cone's rim crosses it took the cone's ellipse through
    // that crossing, within reach of the edge's middle, and the box's face lost a sliver
    // (read back 4.3e-4 large).
    // A box joined with a cylinder tangent to one of its faces from inside: the cylinder's rim
    // on the box's end face touches the face's outline, and the face's one ring through that
    // corner twice made a loop that touches itself, which Open CASCADE finds badly oriented.
    const Framed grazing_cone{
        Kind::Cone,
        0.33733241670180913,
        1.3235204332339745,
        0,
        {-0.26436538328198467, 0.38310981768847441, 0.74895457739543436, 0.96397234077278826,
         -0.021692967448521852, 0.26511646759171648, -0.18737851049206061, -0.76279265074982927,
         0.61889956032285709, 0.18880312505572844, -0.64627918667192619, -0.73937581299624933}};
    const Framed grazed_box{
        Kind::Box,
        1.1008066695280376,
        1.3054231212743106,
        0.99917630437585292,
        {0.20659158895266297, -0.02174396985186863, 0.17564284934521854, 0.40231123151624804,
         -0.082532718737120314, 0.91177520438633297, 0.90684899520445683, 0.17253857179533671,
         -0.38451962386787569, -0.1255809415976285, 0.98153899137053391, 0.14425891836128607}};
    const Framed tangent_box{
        Kind::Box,
        0.26109307380054131,
        0.37183644103624747,
        0.41678897166566764,
        {26.926153645536047, -29.887042775572734, -24.70170803283532, 0.26052900213443214,
         0.29955720691289034, -0.91781812949700703, -0.86271230056754378, 0.49899857543589832,
         -0.082023826796852439, 0.43341911067267558, 0.81318257574759434, 0.38843528805222516}};
    const Framed tangent_cylinder{
        Kind::Cylinder,
        0.0705165777128091,
        0.36242561768722398,
        0,
        {26.897619496584191, -29.805444433043363, -24.485736915359269, -0.86271230056754378,
         0.49899857543589832, -0.082023826796852439, 0.43341911067267558, 0.81318257574759434,
         0.38843528805222516, 0.26052900213443214, 0.29955720691289034, -0.91781812949700703}};
    const std::vector<FramedFold> folds = {
        {"cone cut box grazing its edge",
         {grazing_cone, grazed_box},
         {BooleanOp::Cut},
         {1e-3, 1e-6},
         0.04227709968},
        {"box join cylinder tangent to its face",
         {tangent_box, tangent_cylinder},
         {BooleanOp::Join},
         {1e-3, 1e-6},
         0.0420465082106},
    };
    for (const FramedFold& f : folds) check_framed_fold(f);
}

TEST(BooleanGeneralPosition, CornersOffTheirFacesAreAnsweredRightOrRefused) {
    // Two tangent spheres joined and cut by a box: at 1e-3 a corner where the box's faces meet
    // the smaller sphere is left a third of the tolerance off the sphere, and the cut read back
    // 1.4e-4 large. The engine may not answer that: the result is the peer's or is refused by
    // name of the corner; at 1e-6 it is the peer's.
    const Framed big{Kind::Sphere,
                     0.13261529671476732,
                     0,
                     0,
                     {13.600427740960619, -13.009721147121711, -2.0368811098857034,
                      0.6654264677475249, -0.39203685629772606, 0.63522808449032564,
                      0.37763901169802944, 0.91085143923259682, 0.1665485889812415,
                      -0.64389160024400682, 0.12906106675563703, 0.75415306681277194}};
    const Framed small{Kind::Sphere,
                       0.076683725842446468,
                       0,
                       0,
                       {13.581906806118155, -12.982744008259932, -1.9814764257351671,
                        0.79997716842176347, -0.39829177997194154, 0.44877632291675101,
                        0.50763890370254872, 0.8480026749512346, -0.15229644356722621,
                        -0.31990510069639705, 0.34964999825873494, 0.8805711812602629}};
    const Framed box{Kind::Box,
                     0.11299418983742102,
                     0.14137657401326584,
                     0.19797348473198473,
                     {13.62334273731507, -12.9590733682618, -2.0136437961042102,
                      -0.5651799514263417, 0.62998873877631478, 0.53262164011683422,
                      -0.6591652546290836, -0.733076744249607, 0.16762951449602101,
                      0.49605724427276893, -0.25634483816809073, 0.82958696611571814}};
    const double volume = 0.00697909240693;  // Open CASCADE's
    NullProgressSink sink;
    auto joined = run_boolean(build(big), build(small), BooleanOp::Join, 1e-3, sink);
    ASSERT_TRUE(joined) << error_text(joined);
    auto cut = run_boolean(*joined, build(box), BooleanOp::Cut, 1e-3, sink);
    if (cut) {
        const EnclosedVolume v = enclosed_volume(read_back(*cut), 1e-4 * std::cbrt(volume));
        EXPECT_NEAR(v.volume, volume, 1e-6 * volume);
    } else {
        EXPECT_NE(error_text(cut).find("off the surface of its face"), std::string::npos)
            << error_text(cut);
    }
    check_framed_fold({"tangent spheres joined, cut by a box", {big, small, box},
                       {BooleanOp::Join, BooleanOp::Cut}, {1e-6}, volume});
}

TEST(BooleanGeneralPosition, EdgesGrazingARoundFaceCrossItWhereTheyMeetIt) {
    // Two boxes joined along a shared face, in common with a sphere that an edge of the second
    // box enters and leaves at a shallow angle, cutting a sliver 1.3e-3 thick off a face: at
    // 1e-3 both corners were left on the edge 9e-7 off the sphere, 5e-6 along the edge from
    // where it crosses, and the common read back 1.6e-6 small.
    const Framed first{Kind::Box,
                       0.12967521972194426,
                       0.12676851693641875,
                       0.13986071939175351,
                       {0, 0, 0, 0.96425656337570542, 0.23600497340190552, -0.1204613320382955,
                        -0.21151215626631203, 0.41174267752940641, -0.88641444891906551,
                        -0.15959914704800215, 0.88020998632739977, 0.44694350004342731}};
    const Framed second{
        Kind::Box,
        0.23117057263516558,
        0.2165122241333341,
        0.090636700218713173,
        {-0.043247650515428518, 0.01711035760574961, 0.0059269545657482901, 0.96425656337570542,
         0.23600497340190552, -0.1204613320382955, -0.21151215626631203, 0.41174267752940641,
         -0.88641444891906551, -0.15959914704800215, 0.88020998632739977, 0.44694350004342731}};
    const Framed ball{
        Kind::Sphere,
        0.10817981199498292,
        0,
        0,
        {-0.012276210117628401, 0.057942934025439756, 0.035162850393309047, 0.83211616820162926,
         -0.45441620073762762, 0.31794433337396971, 0.16225574197571729, 0.74767037358091104,
         0.64394261131353181, -0.53033551343781171, -0.48424676454939886, 0.69588024415849858}};
    check_framed_fold({"boxes joined, in common with a sphere one grazes",
                       {first, second, ball},
                       {BooleanOp::Join, BooleanOp::Common},
                       {1e-3, 1e-6},
                       0.002526723475});
}

TEST(BooleanGeneralPosition, EdgesFollowTheCurveNearestTheirMiddle) {
    // A box commoned with a torus, then cut by a box: two corners of a face of the first result
    // are joined both by the box's straight edge and by the arc where the torus meets that face,
    // and the straight edge took the arc's curve, so the face bulged over the torus and its mesh
    // did not close.
    const Framed torus_box{
        Kind::Box,
        27.611919143294045,
        49.729350158487811,
        45.363064596215459,
        {-11.463266154784318, -1.1872431914420261, 2.5645485748837991, 0.75550279769074213,
         -0.65459365508662382, 0.026882511076825648, 0.6420485396099378, 0.73161254144895249,
         -0.22916535946637029, 0.13034260802288536, 0.19039494718857125, 0.97301622217661587}};
    const Framed torus{
        Kind::Torus,
        26.436174339362704,
        14.100036320760632,
        0,
        {-1.8919605230415792, -6.5550001170968102, 8.2286017305446677, -0.35172023699585209,
         0.93519842752132321, -0.041191941556887213, -0.42818094822702912, -0.19985390654862273,
         -0.88131690759491077, -0.83243855656918242, -0.29233938701259315, 0.47072681285233531}};
    const Framed cutting_box{
        Kind::Box,
        52.269052237434728,
        40.253242020378288,
        37.933298861816318,
        {1.0059159059821436, -0.93879644915681648, 8.1067594266469882, 0.022414730569240149,
         -0.42786896862915064, -0.90356279556970198, -0.85094902281856633, -0.48256600035349373,
         0.20740254546885112, -0.52476979754711051, 0.76423700576919118, -0.37491126762916305}};
    check_framed_fold({"box common torus cut box",
                       {torus_box, torus, cutting_box},
                       {BooleanOp::Common, BooleanOp::Cut},
                       {1e-3},
                       9584.08689636});
}

TEST(BooleanGeneralPosition, IslandsOnARoundFaceKeepTheirSide) {
    // A cone commoned with a ball: the ball keeps two pieces, one bounded by a ring that winds
    // round the ball's axis and an island inside a ring that does not, and the piece whose
    // middle told which side of the winding ring to keep lay on the island. The winding ring
    // was closed at the pole on the island's side, so the ball's face was the rest of the ball
    // and ran its edge with the cone the same way as the cone's face.
    const Framed cone{
        Kind::Cone,
        0.32816769671737306,
        2.9183644524679107,
        0,
        {10.522777176010068, 35.666188063880078, -27.705485034648845, -0.32364625618644471,
         0.30800647578280627, 0.89464244910039548, 0.32322705769742399, -0.85265921031937075,
         0.41048330079287415, 0.88925663901303786, 0.4220240300426063, 0.17640393430372525}};
    const Framed ball{
        Kind::Sphere,
        0.62512602788173743,
        0,
        0,
        {11.917596784428452, 36.494400104951396, -27.393789280305224, 0.29672639047636229,
         -0.93483324174282889, -0.19503912255612543, 0.084293694446555267, 0.22907994009396856,
         -0.9697509753143303, 0.95123499844750281, 0.27131013836408274, 0.14677461139257744}};
    check_framed_fold(
        {"cone common ball", {cone, ball}, {BooleanOp::Common}, {1e-3, 1e-6}, 0.0814805151055});
}

TEST(BooleanGeneralPosition, CornersAHairOffTheOtherFaceMeetItsCrossings) {
    // A box joined with a box moved 1e-7 off a face it shares: the second box's corner lies that
    // far off the first one's face, beyond the weld's radius, beside the crossing the clip put
    // there, and the two faces' rings ran one through the corner and one through the crossing.
    const Framed box{
        Kind::Box,
        0.29250810853741543,
        0.22531156014868386,
        0.17443370530408575,
        {5.1698656488988837, -26.433034339834848, 6.4390820743681765, -0.80136259938271059,
         0.43160238648427429, 0.41417069463165102, -0.4806312825576412, -0.87677163045690287,
         -0.016281223938664033, 0.35610610011284838, -0.21211055609521939, 0.91005360141883684}};
    const Framed moved_box{
        Kind::Box,
        0.23399383867849829,
        0.13404590279231163,
        0.12469149421399704,
        {5.1670994856369772, -26.487570204247341, 6.4547829304568429, -0.80136259938271059,
         0.43160238648427429, 0.41417069463165102, -0.4806312825576412, -0.87677163045690287,
         -0.016281223938664033, 0.35610610011284838, -0.21211055609521939, 0.91005360141883684}};
    check_framed_fold({"box join box moved by 1e-7",
                       {box, moved_box},
                       {BooleanOp::Join},
                       {1e-3},
                       0.0115911500969});
}

TEST(BooleanGeneralPosition, MergedCornersKeepTheFacesTheyReach) {
    // A box joined with a cylinder. A corner of the box stands 7e-5 above the cylinder's cap:
    // merged with the crossings round the sliver of the box's face it stood on, it kept only the
    // box's faces, and its edges along the cap found no curve. It now bounds the cap too; the
    // join is still refused, by another corner: the box's edge from a corner just outside the
    // cylinder's side runs into the side at a few thousandths of a radian, and its crossing
    // stays 1e-4 off both.
    const Placed box{Kind::Box,
                     0.4199103850307353,
                     0.26444037742457766,
                     0.29702540311748937,
                     {0.9519422985116166, -0.23659770848277537, -0.19449263390966759},
                     2.0681454970119915,
                     {0.11719767948099177, 0.032397002809809457, 0.19737045665478289}};
    const Placed cylinder{Kind::Cylinder,
                          0.30008578127714186,
                          0.64198712936461455,
                          0,
                          {0.55867834254084159, -0.60966591706318174, -0.56230416959802787},
                          0.2778959410633291,
                          {0.19337059566618092, 0.068759224748044023, 0.019078051454459968}};
    NullProgressSink sink;
    const auto out = run_boolean(build(box), build(cylinder), BooleanOp::Join, 1e-3, sink);
    ASSERT_FALSE(out);
    EXPECT_NE(error_text(out).find("a corner of the result"), std::string::npos) << error_text(out);
}

TEST(BooleanGeneralPosition, HolesReachingRoundATorusKeepItsSide) {
    // A box and a sphere commoned with a torus about the sphere's middle: the torus keeps its
    // whole surface less one hole that reaches round farther than a period in u, so that no
    // seam at fixed u misses it. The face was laid out as a period's rectangle less the hole,
    // which crossed the rectangle's side, and its mesh ran every edge of the hole the same way
    // as the faces beside it.
    const Placed torus{Kind::Torus,
                       32.886364683448932,
                       8.9854559323789704,
                       0,
                       {0.9302091648374059, 0.28110395255234039, 0.23599041826300315},
                       0.14956074566294866,
                       {3.3670710371499539, -18.005902176215862, 3.0789079700052993}};
    check_fold({"box join sphere common torus",
                kLongBox,
                {{BooleanOp::Join, kPlacedBall}, {BooleanOp::Common, torus}},
                1e-3,
                9695.849756});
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

TEST(BooleanGeneralPosition, TracedCurvesAreFound) {
    // Parts a tenth across some forty from the origin: the new edges' curves were sought along
    // the cylinders' and cones' axes over the whole model's reach, in steps wider than the parts,
    // and none was found.
    const Framed wide_cone{
        Kind::Cone,
        0.051409889192114859,
        0.10547800599769198,
        0,
        {-28.274514757582832, -7.1780203954458424, 38.370462843967097, -0.74577751874254683,
         0.39426363705313461, -0.53700286501642081, -0.47198275286664637, 0.25618166978251378,
         0.84356578466878629, 0.47015760499499776, 0.88256848831412338, -0.0049688932661711149}};
    const Framed narrow_cone{
        Kind::Cone,
        0.021807893328830565,
        0.13829143239625788,
        0,
        {-28.195793093537226, -7.1272380297814451, 38.318205589180913, 0.75619819791390097,
         -0.060130377737733803, 0.65157395830779352, 0.10192022742526591, 0.99443917380030178,
         -0.026514087820538858, -0.64635636665337404, 0.08645847144433344, 0.75812161293697367}};
    const Framed long_cylinder{
        Kind::Cylinder,
        0.11344269041614341,
        0.73319329548044854,
        0,
        {28.347679683283015, 30.473746693592158, 14.27722151276641, 0.8813189811685791,
         -0.22815568333485722, -0.41378960546874816, 0.13507358544314671, 0.96080780088892426,
         -0.24208159010243285, 0.45280457147373282, 0.15745905471897681, 0.87759595836552007}};
    const Framed crossing_cylinder{
        Kind::Cylinder,
        0.084972680708825757,
        0.39677236645634567,
        0,
        {28.764193894654746, 30.602783810376479, 14.53757746563701, 0.35432278586681515,
         -0.74859242687142824, 0.56041479445703812, -0.15288157561602178, 0.5448591576768852,
         0.82447299660619433, -0.9225413742769164, -0.3778066658045891, 0.078610024938794779}};
    // Two cones whose crossing, past the apex of one, runs off along both nappes: the march
    // that left the model's reach dropped the whole curve.
    const Framed upright_cone{
        Kind::Cone,
        5.5280483213334062,
        14.317889171989226,
        0,
        {-21.953045684485499, -5.9692337800792821, -20.272957108305242, 0.99865694248428794,
         -0.016718545686327777, -0.049038775046565439, 0.017204498279823257, 0.99980681879031874,
         0.00950422744479088, 0.048870404815931662, -0.010335150241623412, 0.99875165491858386}};
    const Framed leaning_cone{
        Kind::Cone,
        9.2410688820901772,
        15.264153911295967,
        0,
        {-24.511120160593535, 1.4015955632594297, -18.002567050075715, 0.7982841969386516,
         -0.084668400381334996, -0.59629992696199308, 0.4384582848626925, 0.76047037311077614,
         0.47899806268504164, 0.41291242818941448, -0.64382922704520262, 0.6441950427076405}};
    const std::vector<FramedFold> folds = {
        {"cone join cone",
         {wide_cone, narrow_cone},
         {BooleanOp::Join},
         {1e-3, 1e-6},
         0.000347963110238},
        {"cone cut a cone it crosses past its apex",
         {upright_cone, leaning_cone},
         {BooleanOp::Cut},
         {1e-3, 1e-6},
         208.894943954},
        {"cylinder common cylinder",
         {long_cylinder, crossing_cylinder},
         {BooleanOp::Common},
         {1e-3, 1e-6},
         0.00474304633906},
    };
    for (const FramedFold& f : folds) check_framed_fold(f);
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean::test
