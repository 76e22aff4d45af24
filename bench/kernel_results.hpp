/*
 * Builds a table of solids, each with the volume and the numbers of solids and shells it is
 * expected to have. Small lambdas make and place the operands, run booleans, fillets, chamfers and
 * shells on them, and find the edge or face to work on by its position or direction, not by a
 * fixed index. Operands and intermediate solids go into one list that is freed just before the
 * table is returned. Final results stay out of that list and pass to the caller, who has to free
 * them. A null from a failed step is carried through to the table entry, so one failed case does
 * not stop the others.
 */
#pragma once
// Results of the modelling library's operations whose volume has a closed form, for the checks
// that read its written texts back in Open CASCADE: booleans of spheres, fillets of every edge
// of a box, hollowed and thickened spheres, and bodies of several solids or of solids with
// voids. Made through the C interface only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "quillmont_anvilcrest.h"

namespace quillmont::bench {

// One case of the table. The volume comes from a formula where the shape has one, else it is a
// figure measured with Open CASCADE.
struct KernelResult {
    const char* name;
    QuillmontAnvilcrestSolid* solid;  // owned; NULL when the operation failed
    double volume;
    // A cavity adds a shell but no solid. The ball in a hollow ball counts 2 solids and 3 shells:
    // the wall has an outer and an inner shell, the loose ball has one.
    int solids;  // as many solids, holding
    int shells;  // as many shells in all
};

// The straight edge of the solid whose middle lies nearest near (only edges between two faces
// when between_faces): how a case picks the edge it rounds or chamfers.
inline uint32_t line_edge_nearest(QuillmontAnvilcrestSolid* solid, const double near[3],
                                  bool between_faces) {
    // Edge 0 is also the answer when no edge qualifies, so a caller cannot tell that case from a
    // real match and must pass a solid that has a fitting edge.
    uint32_t pick = 0;
    double best = 1e300;
    for (uint32_t e = 0; e < quillmont_anvilcrest_edge_count(solid); ++e) {
        QuillmontAnvilcrestCurve c;
        QuillmontAnvilcrestEdge ed;
        // Drops edges that do not lie between exactly two different faces. A seam, where a face
        // meets itself, has the same face on both sides and is skipped too.
        if (between_faces && (!quillmont_anvilcrest_edge(solid, e, &ed) || ed.face_count != 2 ||
                              ed.faces[0] == ed.faces[1]))
            continue;
        if (!quillmont_anvilcrest_edge_curve(solid, e, &c) || std::string_view(c.kind) != "line")
            continue;
        // A line's numbers hold its start in 0 to 2 and the vector to its end in 3 to 5. A start
        // of (0, 0, 0) with the vector (4, 0, 0) gives the middle (2, 0, 0).
        const double d = std::hypot(std::hypot(c.numbers[0] + 0.5 * c.numbers[3] - near[0],
                                               c.numbers[1] + 0.5 * c.numbers[4] - near[1]),
                                    c.numbers[2] + 0.5 * c.numbers[5] - near[2]);
        // The comparison is strict, so of two edges equally near the lower index wins. The comma
        // keeps both assignments under the if.
        if (d < best) best = d, pick = e;
    }
    return pick;
}

// Defines the helpers first, then the shared operands, then the table, and frees the operands
// last. Each call makes all the solids anew, and the caller owns the solids in the returned
// vector.
inline std::vector<KernelResult> kernel_results() {
    constexpr double pi = 3.14159265358979323846;
    const auto ball = [&](double r) { return 4.0 / 3.0 * pi * r * r * r; };
    // Records a solid for the closing loop and hands it back, so that a call can be wrapped in
    // place. A null is recorded as well, so the freeing call has to accept null. A solid may be
    // listed only once, or it would be freed twice.
    const auto free_later = [](std::vector<QuillmontAnvilcrestSolid*>& list,
                               QuillmontAnvilcrestSolid* s) {
        list.push_back(s);
        return s;
    };
    // Holds what the cases are made from and never a solid that goes into the table, because
    // everything in it is freed before the function returns.
    std::vector<QuillmontAnvilcrestSolid*> operands;
    const auto sphere = [&](double r, double x, double y, double z) {
        // The sphere at the origin and its translated copy are two solids, so both are listed.
        QuillmontAnvilcrestSolid* s = free_later(operands, quillmont_anvilcrest_sphere(r));
        return s == nullptr ? nullptr
                            : free_later(operands, quillmont_anvilcrest_translate(s, x, y, z));
    };
    // The lens of two balls whose centres lie d apart.
    const auto lens = [&](double R, double r, double d) {
        // Holds only while the surfaces cross, that is for d between |R - r| and R + r. With R = r
        // = d = 1 it gives pi * 1 * (1 + 2 - 3 + 2 + 6 - 3) / 12 = 5 pi / 12, about 1.309, the
        // same as two of the caps computed below.
        return pi * (R + r - d) * (R + r - d) *
               (d * d + 2 * d * r - 3 * r * r + 2 * d * R + 6 * r * R - 3 * R * R) / (12 * d);
    };
    // A box of sides a, b, c with every edge rounded by r.
    const auto rounded_box = [&](double a, double b, double c, double r) {
        // The sides of the core left after taking r off both ends. Around it lie six slabs of
        // thickness r, twelve quarter cylinders that make one full cylinder per direction, and
        // eight corners that make one ball. For 10, 10, 10 and r = 1 the core is 8 a side and the
        // sum is 512 + 384 + 75.398 + 4.189 = 975.587. No side may be shorter than 2 r.
        const double x = a - 2 * r, y = b - 2 * r, z = c - 2 * r;
        return x * y * z + 2 * r * (x * y + y * z + x * z) + pi * r * r * (x + y + z) + ball(r);
    };
    const auto all_edges_filleted = [&](double a, double b, double c, double r) {
        QuillmontAnvilcrestSolid* box = free_later(operands, quillmont_anvilcrest_cuboid(a, b, c));
        // The cast gives this return the same type as the fillet's below. A bare nullptr would
        // make the deduced return types differ and the lambda would not compile.
        if (box == nullptr) return static_cast<QuillmontAnvilcrestSolid*>(nullptr);
        std::vector<uint32_t> edges(quillmont_anvilcrest_edge_count(box));
        // Lists the indices 0 to count - 1, so the fillet rounds all the box's edges in one call
        // and the corners are rounded with them.
        for (uint32_t i = 0; i < edges.size(); ++i) edges[i] = i;
        return quillmont_anvilcrest_fillet(box, edges.data(), edges.size(), r, 1e-6, nullptr,
                                           nullptr);
    };
    // The two walls left of a 20 x 20 plate with a hole of radius 3, 4 thick, shelled inwards by
    // 0.5 with both its ends open: a square tube and a round one inside it.
    const auto holed_plate_walls = [&] {
        // Profiles are not solids and cannot go into operands, so this lambda frees its own three
        // once the prism is made, also when the plate or the prism failed.
        QuillmontAnvilcrestProfile* square = quillmont_anvilcrest_profile_rect(20, 20);
        QuillmontAnvilcrestProfile* hole = quillmont_anvilcrest_profile_circle(3);
        QuillmontAnvilcrestProfile* plate = quillmont_anvilcrest_profile_with_hole(square, hole);
        // Twelve numbers place a shape: the origin, then the x, y and z axes. These are the
        // identity, so the plate is extruded along z.
        const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        QuillmontAnvilcrestSolid* prism =
            plate == nullptr ? nullptr
                             : free_later(operands, quillmont_anvilcrest_extrude(plate, frame, 4));
        quillmont_anvilcrest_profile_free(plate);
        quillmont_anvilcrest_profile_free(hole);
        quillmont_anvilcrest_profile_free(square);
        if (prism == nullptr) return static_cast<QuillmontAnvilcrestSolid*>(nullptr);
        std::vector<uint32_t> ends;
        // Finds the two ends by direction. Their frames have a z axis along z, of either sign,
        // hence the absolute value. The outer walls are planes too, but their normals have no z
        // part, and the hole's wall is not a plane.
        for (uint32_t f = 0; f < quillmont_anvilcrest_face_count(prism); ++f) {
            double at[12];
            const char* kind = quillmont_anvilcrest_face_kind(prism, f);
            if (kind != nullptr && std::string_view(kind) == "plane" &&
                quillmont_anvilcrest_face_frame(prism, f, at) && std::abs(at[11]) > 0.99)
                ends.push_back(f);
        }
        // The wall grows into the material: the square goes from 20 down to 19 inside, the hole
        // from radius 3 out to 3.5. The expected volume is therefore 4 * (400 - 361 + pi * (12.25
        // - 9)), about 196.84.
        return quillmont_anvilcrest_shell(prism, 0.5, ends.data(), ends.size(), 1e-3, nullptr,
                                          nullptr);
    };
    // The distance between the centres of unit and off below, sqrt(1.34) or about 1.1576. The
    // offsets 1.1, 0.3 and 0.2 must stay the same in both places, or the lens volumes no longer
    // fit the solids.
    const double d = std::sqrt(1.1 * 1.1 + 0.3 * 0.3 + 0.2 * 0.2);
    // Two unit balls whose centres are 1 apart meet in the plane halfway, which cuts a cap 0.5
    // high from each. Their common part is two such caps, about 1.309.
    const double cap = pi * 0.25 * (3.0 - 0.5) / 3.0;  // of the unit ball, 0.5 high
    // Both must agree with the slab's thickness of 1 and the ring's radius of 0.8 below.
    const double h = 0.5, small = 0.8;  // the slab's half height, the torus's small radius
    // The part of the torus between z = -h and h. At height z its section is a ring of area 4 pi *
    // 2 * w with w = sqrt(small^2 - z^2), and integrating w over the slab gives the bracket, about
    // 0.7443. The slice is about 18.707, which leaves 36 - 18.707 = 17.293 of the slab.
    const double torus_slice =
        4 * pi * 2 * (h * std::sqrt(small * small - h * h) + small * small * std::asin(h / small));
    // A rotation about (ax, ay, az) by angle, then a move by t, as the random placed booleans
    // place their operands.
    const auto moved = [&](QuillmontAnvilcrestSolid* s, double ax, double ay, double az,
                           double angle, double tx, double ty, double tz) {
        // Lets calls be nested: a primitive that failed passes through as null instead of reaching
        // the placement.
        if (s == nullptr) return s;
        // A primitive made for the move is freed with the operands; a moved copy already is.
        if (std::find(operands.begin(), operands.end(), s) == operands.end())
            free_later(operands, s);
        // The axis is scaled to unit length, as the matrix below needs. It must not be zero even
        // when the angle is 0, so the pure shifts pass (0, 0, 1).
        const double n = std::sqrt(ax * ax + ay * ay + az * az);
        ax /= n;
        ay /= n;
        az /= n;
        const double c = std::cos(angle), si = std::sin(angle), C = 1 - c;
        // The origin, then the rotated x, y and z axes, which are the columns of the rotation
        // matrix. With angle 0, c is 1 and both si and C are 0, so the axes are those of the
        // identity and only the move by t is left.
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
        return free_later(operands, quillmont_anvilcrest_place(s, frame));
    };
    // The rim of a placed cylinder nearest (5.796, -12.920, 17.108), rounded by 2.506; alone or
    // after a join with a cone it does not touch.
    const auto placed_rim = [&](bool with_cone) -> QuillmontAnvilcrestSolid* {
        // The inner call only shifts the cylinder along z by half its second argument (31.8138 / 2
        // = 15.9069), so that the outer one turns it about its middle. Both copies are already
        // listed when this returns.
        QuillmontAnvilcrestSolid* s =
            moved(moved(quillmont_anvilcrest_cylinder(10.286072005332535, 31.81383219941846), 0, 0,
                        1, 0, 0, 0, -15.90691609970923),
                  0.34614311152363919, 0.86621250736080335, 0.36036209350657783, 1.9057692762320235,
                  -7.1007597339973412, -12.293635264542301, 36.115609369534354);
        if (s != nullptr && with_cone) {
            // The cone is first shifted down by a third of its second argument, 53.2115 / 3 =
            // 17.7372, and then turned and moved like the cylinder.
            QuillmontAnvilcrestSolid* cone = moved(
                moved(quillmont_anvilcrest_cone(10.93547641114654, 53.211546671346525), 0, 0, 1, 0,
                      0, 0, -17.737182223782174),
                0.86994916567328751, 0.43414214446636812, -0.2338996527199092, 0.049324094261046114,
                -0.51510013919784203, -35.325902387927222, 38.504340742494747);
            s = cone == nullptr ? nullptr
                                : free_later(operands, quillmont_anvilcrest_join(s, cone, 1e-3,
                                                                                 nullptr, nullptr));
        }
        if (s == nullptr) return nullptr;
        // The rim is searched for by place because the join makes a new solid, whose edges need
        // not keep the cylinder's numbering.
        uint32_t pick = 0;
        double best = 1e300;
        for (uint32_t e = 0; e < quillmont_anvilcrest_edge_count(s); ++e) {
            QuillmontAnvilcrestCurve c;
            if (!quillmont_anvilcrest_edge_curve(s, e, &c) || std::string_view(c.kind) != "circle")
                continue;
            // The first three numbers of a circle are its centre, so this compares centres, not
            // points on the rim. The cylinder's two rims have centres a full length apart, about
            // 31.8, which tells them apart clearly.
            const double d = std::hypot(
                std::hypot(c.numbers[0] - 5.796085663349027, c.numbers[1] + 12.920227516642978),
                c.numbers[2] - 17.107864180630575);
            if (d < best) best = d, pick = e;
        }
        return quillmont_anvilcrest_fillet(s, &pick, 1, 2.5062907378369466, 1e-6, nullptr, nullptr);
    };
    // A placed fold shelled with the plane face whose normal lies nearest d opened: a void's
    // face (its rim faces the other way) or a face beside a concave edge (its rim is two pieces
    // facing opposite ways).
    const auto shell_open_at = [&](QuillmontAnvilcrestSolid* s, const double (&d)[3],
                                   double thickness,
                                   double tolerance = 1e-3) -> QuillmontAnvilcrestSolid* {
        if (s == nullptr) return nullptr;
        // Takes over s, so a caller passes a fresh result straight from a boolean. A solid already
        // in operands would be listed twice and freed twice.
        free_later(operands, s);
        uint32_t pick = 0;
        // Starts below any possible score, since a face pointing away from d scores negative and
        // must still be comparable.
        double best = -1e300;
        for (uint32_t f = 0; f < quillmont_anvilcrest_face_count(s); ++f) {
            double at[12];
            const char* kind = quillmont_anvilcrest_face_kind(s, f);
            if (kind == nullptr || std::string_view(kind) != "plane" ||
                !quillmont_anvilcrest_face_frame(s, f, at))
                continue;
            // The dot product of the face frame's z axis with d. For unit vectors it is 1 when
            // they agree and -1 when they are opposite, so unlike the plate's ends the sign
            // matters: of two parallel faces only the one whose frame points along d is picked.
            const double along = at[9] * d[0] + at[10] * d[1] + at[11] * d[2];
            if (along > best) best = along, pick = f;
        }
        // Exactly one face is opened. If the solid has no plane face, pick is still 0 and face 0
        // is opened.
        return quillmont_anvilcrest_shell(s, thickness, &pick, 1, tolerance, nullptr, nullptr);
    };
    const auto void_opened = [&]() -> QuillmontAnvilcrestSolid* {
        // The large solid is turned about its middle: the shift is half of 37.9897.
        QuillmontAnvilcrestSolid* cylinder = moved(
            moved(quillmont_anvilcrest_cylinder(11.546805840597623, 37.989719456230219), 0, 0, 1,
                  0, 0, 0, -18.994859728115109),
            0.52620582645082548, 0.84649361437821313, 0.0809690621540885, 1.8331482457533326,
            -6.0290275583062325, -29.325051095632894, 34.647301945738349);
        QuillmontAnvilcrestSolid* ball =
            moved(quillmont_anvilcrest_sphere(10.59499648648432), -0.86455814461343017,
                  0.17861627027784538, 0.46971847161317287, 2.4909901172307234,
                  -13.198167650248799, -26.354494524947043, 24.935914751037387);
        // The box is about 0.49 x 1.06 x 0.53, tiny beside the cylinder and the ball. Cutting it
        // from inside their join leaves a void, whose walls are the plane faces this case is
        // about.
        QuillmontAnvilcrestSolid* box = moved(
            quillmont_anvilcrest_cuboid(0.48798406391727633, 1.0637414697566658,
                                        0.53342002305538583),
            -0.70083757946363223, -0.71278168600721326, 0.027730043351413443, 1.2609214730711393,
            1.1715523974740831, -31.137121473181629, 39.237855780162931);
        if (cylinder == nullptr || ball == nullptr || box == nullptr) return nullptr;
        QuillmontAnvilcrestSolid* both =
            free_later(operands, quillmont_anvilcrest_join(cylinder, ball, 1e-3, nullptr, nullptr));
        if (both == nullptr) return nullptr;
        // The cut is passed on without being listed, because shell_open_at lists it.
        return shell_open_at(quillmont_anvilcrest_cut(both, box, 1e-3, nullptr, nullptr),
                             {-0.0048867067046786576, -0.8648043568333571, -0.50208519645536864},
                             1.9354489396321468);
    };
    // One tolerance drives both the cut and the shell. The table runs the case at 1e-3 and at 1e-6
    // and expects the same volume from both.
    const auto wedge_opened = [&](double tolerance) -> QuillmontAnvilcrestSolid* {
        QuillmontAnvilcrestSolid* ball =
            moved(quillmont_anvilcrest_sphere(19.592486581206028), -0.69926267168253686,
                  0.52246787727196009, -0.48791293609652597, 0.49413744766897105,
                  31.092104931583137, -27.644301099254175, -26.943431036207887);
        QuillmontAnvilcrestSolid* box = moved(
            quillmont_anvilcrest_cuboid(26.985891263768526, 54.284295554819799,
                                        31.303110289518191),
            -0.74351799753440317, 0.018451639064507371, 0.66846131104070949, 1.2879225798583975,
            46.052058594648599, -30.731796288181151, -44.067998653014527);
        if (ball == nullptr || box == nullptr) return nullptr;
        return shell_open_at(quillmont_anvilcrest_cut(ball, box, tolerance, nullptr, nullptr),
                             {0.67677997635677778, -0.22503649527329619, 0.70094752970363705},
                             1.6715263718976292, tolerance);
    };
    // Two boxes joined, then the concave edge where the second's side meets the first's
    // chamfered by 0.115: the first box's top kept the edge's end on a straight side.
    const auto joined_boxes_chamfered = [&](double tolerance) -> QuillmontAnvilcrestSolid* {
        // The origin and the three axes shared by both boxes. The first box is placed with the
        // array as it stands here, before its origin is overwritten.
        double at[12] = {24.532808465983774,  -37.435333029312261,  3.1074290677239014,
                         0.71929762848288281, -0.27397974459383145, -0.63839331231710095,
                         0.22963329932719864, 0.96106058340939726,  -0.15372411280243065,
                         0.65565194234365387, -0.036022972796371157, 0.75420347117465991};
        QuillmontAnvilcrestSolid* a = free_later(
            operands, quillmont_anvilcrest_cuboid(1.5758229329202849, 2.5957509627846909,
                                                  3.190403593324612));
        a = a == nullptr ? nullptr : free_later(operands, quillmont_anvilcrest_place(a, at));
        // Only the origin changes, so the second box keeps the first one's axes and their faces
        // stay parallel.
        at[0] = 24.60316039745716;
        at[1] = -37.722283812029005;
        at[2] = 3.4006362061803568;
        QuillmontAnvilcrestSolid* b = free_later(
            operands, quillmont_anvilcrest_cuboid(2.9305461880847026, 2.1868914674841342,
                                                  2.635201708614805));
        b = b == nullptr ? nullptr : free_later(operands, quillmont_anvilcrest_place(b, at));
        if (a == nullptr || b == nullptr) return nullptr;
        QuillmontAnvilcrestSolid* both =
            free_later(operands, quillmont_anvilcrest_join(a, b, tolerance, nullptr, nullptr));
        if (both == nullptr) return nullptr;
        const double near[3] = {24.986192056574783, -37.470424130011203, 4.150507225858548};
        // Only edges between two different faces count here. The point near was taken on the
        // concave edge, so the pick does not depend on how the join numbers its edges.
        const uint32_t pick = line_edge_nearest(both, near, true);
        return quillmont_anvilcrest_chamfer(both, &pick, 1, 0.11496575248675327, tolerance);
    };
    // Five solids joined, then the box edge nearest near rounded by 0.0333: a cylinder's trace
    // split that edge, and the split's points stayed under the band.
    const auto five_joined_rounded = [&]() -> QuillmontAnvilcrestSolid* {
        QuillmontAnvilcrestSolid* acc =
            moved(quillmont_anvilcrest_torus(0.53102445411424948, 0.20722718292633779),
                  0.5100696736942455, 0.048787383830511871, -0.85874834448540283,
                  2.1655262374467945, 0.45165713213128128, -0.35431666113283555,
                  -0.21607382865514974);
        // All four operands are made and listed before the first join, so an early return from the
        // loop leaves none of them behind. The cylinders are again centred first, by half of
        // 0.5830 and half of 1.6580.
        QuillmontAnvilcrestSolid* const others[] = {
            moved(quillmont_anvilcrest_sphere(0.69304015488468695), 0.71006762614239194,
                  -0.69148395068993262, -0.13286802565986755, 2.3910048637823738,
                  -0.20819998917032423, 0.19974768210273258, 0.25684563980497027),
            moved(moved(quillmont_anvilcrest_cylinder(0.65661258405724776, 0.58301545165247903),
                        0, 0, 1, 0, 0, 0, -0.29150772582623952),
                  -0.18439028582615935, -0.78875094188109596, 0.58640615120804385,
                  0.92122614763201427, 0.20492930507596013, 0.2247253644863956,
                  0.38232029008897361),
            moved(moved(quillmont_anvilcrest_cylinder(0.7859048950291575, 1.6580330954199813), 0,
                        0, 1, 0, 0, 0, -0.82901654770999067),
                  0.79070082382766782, 0.38464201761475514, -0.47628009142047684,
                  0.19321009713964232, 0.22688873440675661, -0.48628135303503817,
                  0.33600983388547379),
            moved(quillmont_anvilcrest_cuboid(0.73577733236446052, 0.8637905344962411,
                                              1.2007396527737775),
                  -0.90187024301891738, 0.42897074782229649, -0.051128879019380798,
                  1.8413389905674158, 0.078994397658904175, -0.47800530237826316,
                  -0.17816434380162652)};
        for (QuillmontAnvilcrestSolid* o : others) {
            if (acc == nullptr || o == nullptr) return nullptr;
            // Each intermediate join is listed as it replaces the one before, since acc then no
            // longer points to the older solid but that one must still be freed.
            acc = free_later(operands, quillmont_anvilcrest_join(acc, o, 1e-3, nullptr, nullptr));
        }
        if (acc == nullptr) return nullptr;
        const double near[3] = {-0.78084307452665991, -0.49126435154643694, 0.099683727997313509};
        // Here any straight edge may be picked, without a look at the faces beside it.
        const uint32_t pick = line_edge_nearest(acc, near, false);
        return quillmont_anvilcrest_fillet(acc, &pick, 1, 0.033254199889899312, 1e-6, nullptr,
                                           nullptr);
    };
    // A cone in common with a box, joined with a sphere and in common with a second box: the
    // sphere's face holds a pole, bounded there by a seam run out to the pole and back, and a
    // reader that projects the face's edges onto the sphere about that axis read it 1.8e-4 short.
    const auto cone_box_sphere_box = [&]() -> QuillmontAnvilcrestSolid* {
        // Lists the placed copy only. The primitive it is made from is wrapped in free_later at
        // each call, unlike with moved, which takes care of both.
        const auto placed = [&](QuillmontAnvilcrestSolid* s, const double* at) {
            return s == nullptr ? nullptr : free_later(operands, quillmont_anvilcrest_place(s, at));
        };
        // Each of these arrays is an origin followed by the x, y and z axes, ready for the
        // placement call with no angle to work out.
        const double cone_at[12] = {
            -11.719429291374276,  -29.542007004712108,  -29.739144301798113,  -0.23793277318811024,
            -0.95611114239316897, -0.17099555209023659, -0.24546488379966508, -0.11114479835176383,
            0.96301288912483551,  -0.93975261971661039, 0.27110573064945592,  -0.20824672036983549};
        const double box_at[12] = {
            -14.302561389792983,  -28.29940142065383,    -30.400422169854831,
            0.012436872657562825, -0.055079164054690488, -0.99840453218399228,
            -0.99894590581899922, 0.043437917979298468,  -0.01483996391786202,
            0.044185986986365444, 0.99753668251782135,   -0.054480873573947652};
        const double ball_at[12] = {
            -15.231101848730074,   -27.887657277626058,   -30.8026292667709,
            -0.099450957418021679, 0.0094648623539278498, -0.99499744896620745,
            0.60048095827089987,   0.79791846185506632,   -0.052428494017161986,
            0.7934306055495346,    -0.60269108555832063,  -0.085037224589190247};
        const double second_at[12] = {
            -15.882798588314154,  -28.548214461019139,  -31.000979935586439,  0.68576146225702628,
            -0.36098766181137976, -0.63199614310773922, 0.72544151920787414,  0.40924614678668425,
            0.55340057241533758,  0.058871207669596359, -0.83797702794301265, 0.54252067384323577};
        QuillmontAnvilcrestSolid* acc = placed(
            free_later(operands, quillmont_anvilcrest_cone(1.5058237284607789, 9.3221937976443332)),
            cone_at);
        QuillmontAnvilcrestSolid* const others[] = {
            placed(free_later(operands,
                              quillmont_anvilcrest_cuboid(2.9231480487781862, 5.5919491594213637,
                                                          5.1022788846180598)),
                   box_at),
            placed(free_later(operands, quillmont_anvilcrest_sphere(3.4002081103790993)), ball_at),
            placed(free_later(operands,
                              quillmont_anvilcrest_cuboid(5.5045184538905971, 5.4886606471430834,
                                                          4.5009198231408751)),
                   second_at)};
        // The order is fixed by the index: common with the first box, join with the sphere, common
        // with the second box. A failed step sets acc to null, which ends the loop and is
        // returned.
        for (int i = 0; i < 3 && acc != nullptr; ++i) {
            if (others[i] == nullptr) return nullptr;
            QuillmontAnvilcrestSolid* next =
                i == 1 ? quillmont_anvilcrest_join(acc, others[i], 1e-3, nullptr, nullptr)
                       : quillmont_anvilcrest_common(acc, others[i], 1e-3, nullptr, nullptr);
            // The last result belongs to the caller and must not be listed, while the two before
            // it are intermediates and are. Listing the last one would hand out a freed solid.
            acc = i == 2 || next == nullptr ? next : free_later(operands, next);
        }
        return acc;
    };
    // A fold of two coaxial cylinders, a cone, a cylinder, a box and a torus, then the box
    // edge nearest near rounded by 0.176: the band ends on the torus across the torus's seam.
    const auto folded_onto_torus_rounded = [&](double tolerance) -> QuillmontAnvilcrestSolid* {
        // Lists both the primitive and its placed copy, so it too wants a fresh solid. The braced
        // list must hold all twelve numbers of a frame, as only its pointer is passed on. Its
        // storage lasts until the end of the call.
        const auto at = [&](QuillmontAnvilcrestSolid* s,
                            std::initializer_list<double> f) -> QuillmontAnvilcrestSolid* {
            s = free_later(operands, s);
            return s == nullptr ? nullptr
                                : free_later(operands, quillmont_anvilcrest_place(s, std::data(f)));
        };
        QuillmontAnvilcrestSolid* acc =
            at(quillmont_anvilcrest_cylinder(1.2013940714904878, 3.3628013742620664),
               {0.1735869797095819, 0.12641917745623138, -1.6676312610200452, 0.90889683689665535,
                0.39791706610131128, 0.12477398921481743, -0.40403978005241148, 0.9143352503372727,
                0.02725630433268016, -0.10323950801148572, -0.075186823952082413,
                0.99181074076133346});
        // The first entry repeats the nine axis numbers of the cylinder above, which makes the two
        // parallel, and its origin is shifted along that shared axis.
        QuillmontAnvilcrestSolid* const ops[] = {
            at(quillmont_anvilcrest_cylinder(0.80640705940060453, 4.862070589390405),
               {0.30893567995916921, 0.22499034554700467, -2.9679115242763578, 0.90889683689665535,
                0.39791706610131128, 0.12477398921481743, -0.40403978005241148, 0.9143352503372727,
                0.02725630433268016, -0.10323950801148572, -0.075186823952082413,
                0.99181074076133346}),
            at(quillmont_anvilcrest_cone(0.82113668569797094, 5.4419840725809188),
               {0.30920640697617846, -0.53804020238803774, -2.3500352708949839, 0.95186111735255452,
                -0.20436665593265929, 0.22846155741228871, 0.24279284801645173, 0.95762423635538652,
                -0.15494339255619452, -0.18711506145793452, 0.20295342295133842,
                0.96114403805461368}),
            at(quillmont_anvilcrest_cylinder(1.17323968284255, 5.0965659177121827),
               {-1.3235031935927353, 0.6795336878985333, -2.0209087587762835, 0.29964770737162333,
                0.95402932040068888, 0.0062695520358094226, -0.62785989287270771,
                0.19224588969655421, 0.75421049635804738, 0.7183336316704112, -0.22993384637886621,
                0.65660278700338914}),
            at(quillmont_anvilcrest_cuboid(1.600161912094465, 1.3176526531595847,
                                           3.3204039008422641),
               {0.13039451154698137, 0.55783239041937172, -0.61227230132701826, 0.36569507316845606,
                -0.93066848657172196, -0.011103223073415908, 0.84336788071218394,
                0.33639032777219602, -0.41901332337331942, 0.39369751236622896, 0.14386700623706258,
                0.90791219469342299}),
            at(quillmont_anvilcrest_torus(1.13046163309128, 0.24622285922447734),
               {-0.40799632358431381, 0.13817793089936758, -0.39161995486623313,
                -0.1792055961325113, 0.96940110923443057, -0.16777021109197876, 0.63715493276945945,
                0.24429602816039542, 0.73099455693773863, 0.74961253055317645, 0.024102697776620663,
                -0.66143791394019136})};
        using Step = QuillmontAnvilcrestSolid* (*)(const QuillmontAnvilcrestSolid*,
                                                   const QuillmontAnvilcrestSolid*, double,
                                                   QuillmontAnvilcrestProgress, void*);
        // Step i works on ops[i], so the two arrays must be kept in the same order: the thin
        // cylinder is cut away, the cone and the next cylinder are intersected, the box is joined,
        // and the torus is intersected last.
        const Step steps[] = {quillmont_anvilcrest_cut, quillmont_anvilcrest_common,
                              quillmont_anvilcrest_common, quillmont_anvilcrest_join,
                              quillmont_anvilcrest_common};
        // The bound must equal the length of both arrays. Each result is listed, since even the
        // last is only the operand of the fillet that follows.
        for (std::size_t i = 0; i < 5; ++i) {
            if (acc == nullptr || ops[i] == nullptr) return nullptr;
            acc = free_later(operands, steps[i](acc, ops[i], tolerance, nullptr, nullptr));
        }
        if (acc == nullptr) return nullptr;
        const double near[3] = {1.077131503315822, -0.59193003942546707, 0.69445069721822972};
        // The search leaves out the seams of the cylinders and the cone, which are straight as
        // well but have one face on both sides.
        const uint32_t pick = line_edge_nearest(acc, near, true);
        return quillmont_anvilcrest_fillet(acc, &pick, 1, 0.17580637292048248, tolerance, nullptr,
                                           nullptr);
    };
    // The operands from here to cone_d come from moved and are already listed, so a name may be
    // null but needs no freeing of its own. The table tests both of a pair before it calls the
    // boolean.
    QuillmontAnvilcrestSolid* torus_a =
        moved(quillmont_anvilcrest_torus(3.5989853480351743, 0.8217341785902712),
              0.24197208160340761, 0.96965972243566767, -0.034778361239393006, 3.009188163506987,
              -38.9203277049305, 7.2825620349123659, -3.4472897635728899);
    QuillmontAnvilcrestSolid* box_a = moved(
        quillmont_anvilcrest_cuboid(5.3859399392000293, 2.4828098549185786, 3.2641002107377854),
        -0.7249597378882261, -0.59000895271587706, 0.35541920904215135, 0.23403945505653342,
        -42.743621245338986, 9.610039152161967, -3.1658287599755801);
    QuillmontAnvilcrestSolid* box_b = moved(
        quillmont_anvilcrest_cuboid(3.8301862528450856, 10.241827482720424, 3.1459794523950109),
        -0.84642184406205212, -0.20110919387302073, -0.49307722927989561, 0.12612445305493417,
        -16.729890810569056, 7.2258265800715904, -2.985016005329455);
    QuillmontAnvilcrestSolid* torus_b =
        moved(quillmont_anvilcrest_torus(4.9285324506095209, 2.0214346553268454),
              0.44264397724052473, -0.050312858497181846, 0.89528482936020559, 2.9744120583731637,
              -17.917669812371273, 6.4750738121434264, -2.7330704641048196);
    QuillmontAnvilcrestSolid* torus_c =
        moved(quillmont_anvilcrest_torus(8.00693739387515, 2.2287908567205879), 0.22940736222072061,
              -0.93918715478969439, -0.25553815847534311, 2.9294995137266242, -5.1488519174901493,
              5.9591416191930611, 3.4747752301944397);
    QuillmontAnvilcrestSolid* box_c = moved(
        quillmont_anvilcrest_cuboid(16.462615458716197, 9.6961630159579215, 9.6817236824789248),
        -0.48927308535532749, -0.80754253076794258, -0.32937350978453744, 0.28422488457126888,
        -6.0358304797071929, 0.89831517572992881, 5.5140148688311257);
    QuillmontAnvilcrestSolid* ball_d =
        moved(quillmont_anvilcrest_sphere(0.50116289570526273), -0.42547780016115144,
              0.90086134477005808, -0.086124787773960113, 0.373479997129466, 18.803254187555527,
              27.571551335276453, 2.7384995128771563);
    // Centred like the other cone, by a third of 1.5089, then placed near the small ball.
    QuillmontAnvilcrestSolid* cone_d =
        moved(moved(quillmont_anvilcrest_cone(0.81097953230179354, 1.508916054839702), 0, 0, 1, 0,
                    0, 0, -0.50297201827990068),
              0.24157517190466549, 0.47070608621483279, -0.84857363659233809, 2.3327443872086708,
              19.376279479092297, 27.515653657767558, 2.8697486030225652);
    QuillmontAnvilcrestSolid* unit = sphere(1, 0, 0, 0);
    QuillmontAnvilcrestSolid* off = sphere(0.8, 1.1, 0.3, 0.2);
    QuillmontAnvilcrestSolid* apart = sphere(1, 1, 0, 0);
    // The unit sphere's face 0 as a sheet without thickness. Thickened by 0.2 it should fill the
    // space between radius 1 and 1.2, which has two shells and a volume of about 3.049.
    QuillmontAnvilcrestSolid* sheet =
        free_later(operands, quillmont_anvilcrest_face_sheet(unit, 0));
    QuillmontAnvilcrestSolid* big = sphere(2, 0, 0, 0);
    // No faces are opened here, hence the null list and the count 0. The wall is closed and leaves
    // a cavity of radius 2 - 0.3 = 1.7.
    QuillmontAnvilcrestSolid* hollow = free_later(
        operands, quillmont_anvilcrest_shell(big, 0.3, nullptr, 0, 1e-3, nullptr, nullptr));
    // The torus is 0.8 high on either side and the slab only 0.5, so it cuts right through. It
    // reaches from radius 1.2 to 2.8, inside the slab's half width of 3, which leaves a plug in
    // the middle and a frame around it: 2 solids.
    QuillmontAnvilcrestSolid* slab = free_later(operands, quillmont_anvilcrest_cuboid(6, 6, 1));
    QuillmontAnvilcrestSolid* ring = free_later(operands, quillmont_anvilcrest_torus(2, 0.8));
    // Braced entries are evaluated from top to bottom. Results go in without free_later, while
    // operands made inside an entry, such as the ball of radius 0.5, are listed by sphere. That
    // ball lies about 0.86 off centre in the cavity case, so it reaches 1.36 at most and stays
    // within radius 2. The expected volume is 33.510 - 0.524 = 32.987.
    std::vector<KernelResult> out = {
        {"join of spheres", quillmont_anvilcrest_join(unit, off, 1e-3, nullptr, nullptr),
         ball(1) + ball(0.8) - lens(1, 0.8, d), 1, 1},
        {"cut of spheres", quillmont_anvilcrest_cut(unit, off, 1e-3, nullptr, nullptr),
         ball(1) - lens(1, 0.8, d), 1, 1},
        {"common of spheres", quillmont_anvilcrest_common(unit, off, 1e-3, nullptr, nullptr),
         lens(1, 0.8, d), 1, 1},
        {"spheres one apart join", quillmont_anvilcrest_join(unit, apart, 1e-3, nullptr, nullptr),
         2 * ball(1) - 2 * cap, 1, 1},
        {"spheres one apart cut", quillmont_anvilcrest_cut(unit, apart, 1e-3, nullptr, nullptr),
         ball(1) - 2 * cap, 1, 1},
        {"spheres one apart common",
         quillmont_anvilcrest_common(unit, apart, 1e-3, nullptr, nullptr), 2 * cap, 1, 1},
        {"box 10 fillet 1, all twelve", all_edges_filleted(10, 10, 10, 1),
         rounded_box(10, 10, 10, 1), 1, 1},
        {"box 2x3x4 fillet 0.25, all twelve", all_edges_filleted(2, 3, 4, 0.25),
         rounded_box(2, 3, 4, 0.25), 1, 1},
        {"thickened sphere face",
         sheet == nullptr ? nullptr
                          : quillmont_anvilcrest_thicken(sheet, 0.2, 1e-3, nullptr, nullptr),
         ball(1.2) - ball(1), 1, 2},
        {"ball in a hollow ball",
         hollow == nullptr
             ? nullptr
             : quillmont_anvilcrest_join(hollow, sphere(0.5, 0, 0, 0), 1e-3, nullptr, nullptr),
         ball(2) - ball(1.7) + ball(0.5), 2, 3},
        {"off-centre cavity",
         quillmont_anvilcrest_cut(big, sphere(0.5, 0.7, 0.4, 0.3), 1e-3, nullptr, nullptr),
         ball(2) - ball(0.5), 1, 2},
        {"slab less a torus", quillmont_anvilcrest_cut(slab, ring, 1e-3, nullptr, nullptr),
         36 - torus_slice, 2, 2},
        {"holed plate's walls", holed_plate_walls(), 4 * (400 - 19 * 19 + pi * (3.5 * 3.5 - 9)), 2,
         2},
        // Placed booleans with a torus and rounds of a placed cylinder's rim: the volumes of
        // Open CASCADE's own boolean and fillet of the same solids, and for the lone rim the
        // closed form.
        {"placed torus join box",
         torus_a && box_a ? quillmont_anvilcrest_join(torus_a, box_a, 1e-3, nullptr, nullptr)
                          : nullptr,
         85.03153557, 1, 1},
        {"placed box join torus",
         box_b && torus_b ? quillmont_anvilcrest_join(box_b, torus_b, 1e-3, nullptr, nullptr)
                          : nullptr,
         475.3908, 1, 1},
        {"placed torus cut by a box",
         torus_c && box_c ? quillmont_anvilcrest_cut(torus_c, box_c, 1e-3, nullptr, nullptr)
                          : nullptr,
         596.1017, 1, 1},
        {"placed sphere join cone at 1e-6",
         ball_d && cone_d ? quillmont_anvilcrest_join(ball_d, cone_d, 1e-6, nullptr, nullptr)
                          : nullptr,
         1.343197, 1, 1},
        // Open CASCADE's volume of its own fold of the same solids.
        {"placed cone, box, sphere and box folded", cone_box_sphere_box(), 109.9126341, 1, 1},
        {"placed cylinder's rim filleted", placed_rim(false), 10492.245, 1, 1},
        {"placed rim filleted beside a cone", placed_rim(true), 17155.86045, 2, 2},
        // Open CASCADE's adaptive integration of the texts; its Gauss one reads the first 4.7e-3
        // short over the traced edges of its fold, already in the fold's own text.
        {"five joined, then an edge rounded", five_joined_rounded(), 4.400015964, 1, 1},
        {"a void's face opened in a placed fold's shell", void_opened(), 6974.4175, 2, 3},
        {"a face beside a concave edge opened in a shell", wedge_opened(1e-3), 6615.8826, 1, 1},
        {"the same shell at 1e-6", wedge_opened(1e-6), 6615.8826, 1, 1},
        {"two boxes joined, then a concave edge chamfered", joined_boxes_chamfered(1e-3),
         21.29107921, 1, 1},
        {"the same chamfer at 1e-6", joined_boxes_chamfered(1e-6), 21.29107921, 1, 1},
        // At 1e-6: at 1e-3 Open CASCADE reads both texts as well (0.4301517348), but our own
        // readers' display meshes of its STEP and SAT texts differ by 1.5e-4.
        {"a fold onto a torus, then an edge rounded across its seam at 1e-6",
         folded_onto_torus_rounded(1e-6), 0.430151793, 1, 1},
    };
    // Runs only after the whole table is built, because several entries share operands such as
    // unit, off and big. The solids in out are not in this list and live on.
    for (QuillmontAnvilcrestSolid* s : operands) quillmont_anvilcrest_solid_free(s);
    return out;
}

}  // namespace quillmont::bench
