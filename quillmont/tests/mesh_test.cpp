/*
 * Builds small meshes whose volume, area or edge structure is known in advance and checks the mesh
 * operations against those figures. Builders at the top come in two kinds: the box and the prism
 * give each facet its own vertices, while the tetrahedron and the sphere share vertices between
 * triangles, and only the shared kind can pass the closedness check, which matches edges by vertex
 * index. The tests mostly copy or edit such a mesh, run one operation and compare indices,
 * positions and normals. Out-of-range indices and mismatched arrays are expected to throw
 * InternalFault.
 */
#include "quillmont/mesh.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "quillmont/fault.hpp"

namespace quillmont {
namespace {


// A closed box with outward, counter-clockwise facets: 12 triangles, 36 vertices.
Mesh facet_box(const Vec3& lo, const Vec3& hi) {
    Mesh m;
    // Corners 0 to 3 go counter-clockwise round the bottom seen from above, and corner k + 4 lies
    // over corner k. The bottom quad therefore lists 0, 3, 2, 1, so that its normal points down
    // and out of the box.
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                       {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                       {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : quads) {
        // Both halves of a quad start at its first corner and share the diagonal to its third,
        // which keeps the winding. The push refuses degenerate facets, so lo must differ from hi
        // on all three axes.
        EXPECT_TRUE(mesh_push_facet(m, c[q[0]], c[q[1]], c[q[2]]));
        EXPECT_TRUE(mesh_push_facet(m, c[q[0]], c[q[2]], c[q[3]]));
    }
    return m;
}

// Shared-vertex closed tetrahedron, outward counter-clockwise.
Mesh tetrahedron() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each of the six edges is run once in each direction, for example 2 to 1 in the first
    // triangle and 1 to 2 in the last, which is what makes the surface closed and oriented.
    m.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return m;
}

// A UV sphere with shared vertices: poles, n rings of 2n segments.
Mesh uv_sphere(double r, int n, const Vec3& centre) {
    Mesh m;
    const int seg = 2 * n;
    m.positions.push_back(centre + Vec3{0, 0, -r});
    // The loop stops short of i = 0 and i = n, where a ring would shrink to a point; the single
    // pole vertices stand there instead. With n = 8 that gives 7 rings of 16 and 2 poles, 114
    // vertices.
    for (int i = 1; i < n; ++i) {
        const double v = -kPi / 2 + kPi * i / n;
        for (int j = 0; j < seg; ++j) {
            const double u = 2 * kPi * j / seg;
            m.positions.push_back(centre +
                                  Vec3{r * std::cos(v) * std::cos(u),
                                       r * std::cos(v) * std::sin(u), r * std::sin(v)});
        }
    }
    m.positions.push_back(centre + Vec3{0, 0, r});
    // Rings count from 1 because vertex 0 is the bottom pole. The column wraps, so ring(2, 16)
    // with 16 segments is vertex 17, the same as ring(2, 0); without the wrap the seam would stay
    // open.
    const auto ring = [&](int i, int j) {
        return static_cast<std::uint32_t>(1 + (i - 1) * seg + (j % seg));
    };
    const auto top = static_cast<std::uint32_t>(m.positions.size() - 1);
    for (int j = 0; j < seg; ++j) {
        // The two pole fans run round their rings in opposite directions, so that both face
        // outward.
        mesh_push_triangle(m, 0, ring(1, j + 1), ring(1, j));
        mesh_push_triangle(m, top, ring(n - 1, j), ring(n - 1, j + 1));
        for (int i = 1; i < n - 1; ++i) {
            mesh_push_triangle(m, ring(i, j), ring(i, j + 1), ring(i + 1, j + 1));
            mesh_push_triangle(m, ring(i, j), ring(i + 1, j + 1), ring(i + 1, j));
        }
    }
    return m;
}

// A closed prism over a regular n-gon of circumradius r, height h (flat facets).
Mesh polygon_prism(int n, double r, double h) {
    Mesh m;
    auto rim = [&](int j, double z) {
        const double a = 2 * kPi * j / n;
        return Vec3{r * std::cos(a), r * std::sin(a), z};
    };
    for (int j = 0; j < n; ++j) {
        // The side quad a0, a1, b1, b0 is split along a0 to b1. The caps are fans about the axis,
        // the lower one taking its rim points in reverse so that it faces down.
        const Vec3 a0 = rim(j, 0), a1 = rim(j + 1, 0), b0 = rim(j, h), b1 = rim(j + 1, h);
        mesh_push_facet(m, a0, a1, b1);
        mesh_push_facet(m, a0, b1, b0);
        mesh_push_facet(m, {0, 0, 0}, a1, a0);
        mesh_push_facet(m, {0, 0, h}, b0, b1);
    }
    return m;
}

// Half the cross product's length is a triangle's area whatever its winding, so flipping a mesh
// leaves this sum unchanged while the volume changes sign.
double mesh_area(const Mesh& m) {
    double a = 0;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto p = mesh_triangle(m, t);
        a += length(cross(p[1] - p[0], p[2] - p[0])) / 2;
    }
    return a;
}

TEST(MeshVolume, ExactForPolyhedraAndConvergesForSpheres) {
    EXPECT_EQ(mesh_volume(Mesh{}), 0.0);
    // Two indices make no whole triangle, so the volume is zero and nothing faults.
    Mesh two;
    two.positions = {{0, 0, 0}, {1, 0, 0}};
    two.indices = {0, 1};
    EXPECT_EQ(mesh_volume(two), 0.0);

    // The second offset puts the cube far from the origin, where terms measured from the origin
    // would be large and nearly cancel. Neighbouring doubles near 1e6 are about 1.2e-10 apart,
    // which leaves the 1e-9 tolerance little slack.
    for (const Vec3& offset : {Vec3{0, 0, 0}, Vec3{1e6, -3e5, 42}}) {
        Mesh cube = facet_box(offset, offset + Vec3{1, 1, 1});
        EXPECT_NEAR(mesh_volume(cube), 1.0, 1e-9);
        EXPECT_NEAR(mesh_area(cube), 6.0, 1e-6);
        mesh_flip(cube);
        EXPECT_NEAR(mesh_volume(cube), -1.0, 1e-9);
    }
    Mesh box = facet_box({-1, -2, -3}, {2, 3, 4});
    EXPECT_NEAR(mesh_volume(box), 3.0 * 5.0 * 7.0, 1e-12);
    EXPECT_NEAR(mesh_area(box), 2 * (15 + 21 + 35), 1e-12);
    EXPECT_NEAR(mesh_volume(tetrahedron()), 1.0 / 6.0, 1e-15);

    // A prism over a regular n-gon: n/2 r² sin(2π/n) h.
    const Mesh prism = polygon_prism(12, 2.0, 3.0);
    // Here the base is 6 * 4 * sin(30°) = 12, so the volume is 36.
    const double base = 12.0 / 2.0 * 4.0 * std::sin(2 * kPi / 12);
    EXPECT_NEAR(mesh_volume(prism), base * 3.0, 1e-12);
    // Twelve rectangles, each as wide as the chord 2 r sin(π/12), about 1.035, and 3 high: about
    // 37.27 in all.
    const double side = 12 * 2 * 2.0 * std::sin(kPi / 12) * 3.0;
    EXPECT_NEAR(mesh_area(prism), 2 * base + side, 1e-12);

    // Inscribed UV spheres approach 4/3 π r³ and 4 π r² from below with errors falling as
    // 1/n², so one Richardson step lands within a small fraction of the exact values.
    const double exact_v = 4.0 / 3.0 * kPi * 8.0;
    const double exact_a = 4.0 * kPi * 4.0;
    double prev_v = 0, prev_a = 0;
    for (int n : {8, 16, 32, 64}) {
        const Mesh s = uv_sphere(2.0, n, {5, -7, 1});
        const double v = mesh_volume(s);
        const double a = mesh_area(s);
        EXPECT_LT(v, exact_v);
        EXPECT_LT(a, exact_a);
        EXPECT_LT(exact_v - v, exact_v * 5.0 / (n * n));
        // The first round has no coarser result to compare with, since prev_v and prev_a are still
        // zero.
        if (n > 8) {
            // Doubling n divides a 1/n² error by four. The combination (4 * fine - coarse) / 3
            // then cancels that term and leaves one of order 1/n⁴, hence the tighter bound: about
            // 4.6e-4 of the exact value at n = 16.
            EXPECT_NEAR((exact_v - prev_v) / (exact_v - v), 4.0, 0.1);
            EXPECT_NEAR((4 * v - prev_v) / 3, exact_v, exact_v * 30.0 / (double(n) * n * n * n));
            EXPECT_NEAR((4 * a - prev_a) / 3, exact_a, exact_a * 30.0 / (double(n) * n * n * n));
        }
        prev_v = v;
        prev_a = a;
        EXPECT_EQ(mesh_is_closed_oriented(s), 0u);
    }
}

TEST(MeshVolume, IgnoresNanInTheReferenceBox) {
    Mesh t = tetrahedron();
    // A NaN that reached the reference point would spoil the whole sum, so a position no index
    // names must not count.
    t.positions.push_back({std::nan(""), 0, 0});  // unreferenced
    EXPECT_NEAR(mesh_volume(t), 1.0 / 6.0, 1e-15);
}

TEST(MeshPushFacet, RefusesDegenerateFacets) {
    Mesh m;
    EXPECT_FALSE(mesh_push_facet(m, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(mesh_push_facet(m, {0, 0, 0}, {std::nan(""), 0, 0}, {0, 1, 0}));
    // A refused facet must leave nothing behind, not even vertices without a triangle.
    EXPECT_EQ(m, Mesh{});
    // With two vertices already present the new corners become 2, 3 and 4, which shows that
    // indices start from the current vertex count.
    m.positions.resize(2);
    m.normals.resize(2);
    ASSERT_TRUE(mesh_push_facet(m, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(m.positions.size(), 5u);
    EXPECT_EQ(m.normals[2], (Vec3{0, 0, 1}));
    EXPECT_EQ(m.normals[4], (Vec3{0, 0, 1}));
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_TRUE(m.uvs.empty());
    EXPECT_TRUE(m.colors.empty());
}

TEST(MeshPushVertex, ReturnsIndexAndStoresNormalAsGiven) {
    Mesh m;
    EXPECT_EQ(mesh_push_vertex(m, {1, 2, 3}, {0, 0, 5}, 0.25, 0.5), 0u);
    EXPECT_EQ(mesh_push_vertex(m, {4, 5, 6}, {0, 0, 1}, 1, 1), 1u);
    EXPECT_EQ(m.normals[0], (Vec3{0, 0, 5}));
    EXPECT_EQ(m.uvs[0], (Point2{0.25, 0.5}));
    EXPECT_TRUE(m.colors.empty());
}

TEST(MeshVertexRoom, RefusesTheTwoToTheThirtySecondVertex) {
    EXPECT_NO_THROW(mesh_check_vertex_room(0, kMeshMaxVertices));
    EXPECT_NO_THROW(mesh_check_vertex_room(kMeshMaxVertices - 3, 3));
    EXPECT_THROW(mesh_check_vertex_room(kMeshMaxVertices - 2, 3), InternalFault);
    EXPECT_THROW(mesh_check_vertex_room(kMeshMaxVertices, 1), InternalFault);
    // Adding 1 to the largest size_t wraps to 0, so a check that merely compared the sum with the
    // limit would let this through.
    EXPECT_THROW(mesh_check_vertex_room(1, std::size_t(-1)), InternalFault);
}

TEST(MeshFlip, TwiceRestoresAndNegatesZeroComponents) {
    Mesh m = tetrahedron();
    m.normals = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.5, 0.5, 0}};
    const Mesh before = m;
    mesh_flip(m);
    EXPECT_EQ(m.indices[1], 1u);
    EXPECT_EQ(m.indices[2], 2u);
    // The sign bit is tested because 0.0 and -0.0 compare equal as doubles; only the bit shows
    // that a zero component was negated, and later restored.
    EXPECT_TRUE(std::signbit(m.normals[0].x));
    EXPECT_EQ(m.normals[0].z, -1.0);
    mesh_flip(m);
    EXPECT_EQ(m.indices, before.indices);
    EXPECT_EQ(m.normals, before.normals);
    EXPECT_FALSE(std::signbit(m.normals[0].x));
}

TEST(MeshComputeNormals, AreaWeightedWithFallback) {
    Mesh m;
    m.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {9, 9, 9}};
    // One old normal for four positions: the call must replace the array, not add to it. Index 7
    // below is out of range but belongs to no whole triangle, so it causes no fault.
    m.normals = {{1, 1, 1}};
    m.indices = {0, 1, 2, 7};  // trailing partial triple takes no part
    mesh_compute_normals(m);
    ASSERT_EQ(m.normals.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.normals[i], (Vec3{0, 0, 1}));
    // No triangle uses vertex 3, so its normal is the fallback (0, 0, 1).
    EXPECT_EQ(m.normals[3], (Vec3{0, 0, 1}));

    // Two triangles meeting at a right angle at their shared edge; the larger dominates.
    Mesh l;
    l.positions = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {0, 0, 1}};
    l.indices = {0, 1, 2, 0, 3, 1};
    mesh_compute_normals(l);
    // The unnormalised cross products are (0, 0, 3) and (0, 1, 0), their lengths being twice the
    // areas. Their sum gives about (0, 0.316, 0.949), where equal weights would give equal y and
    // z.
    const Vec3 expected = normalize_or(Vec3{0, 0, 3} + Vec3{0, 1, 0});
    EXPECT_NEAR(l.normals[0].y, expected.y, 1e-15);
    EXPECT_NEAR(l.normals[0].z, expected.z, 1e-15);

    Mesh bad = tetrahedron();
    bad.indices.back() = 4;
    EXPECT_THROW(mesh_compute_normals(bad), InternalFault);
}

TEST(MeshOrientByNormals, ReversesOnlyAgainstTheNormals) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    m.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    mesh_orient_by_normals(m);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    m.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};  // perpendicular: left alone
    mesh_orient_by_normals(m);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    // Two normals for three positions is a fault, as the operation needs a normal at every corner.
    m.normals.pop_back();
    EXPECT_THROW(mesh_orient_by_normals(m), InternalFault);
}

TEST(MeshDropDegenerate, KeepsProperTrianglesInOrder) {
    Mesh m;
    m.positions.resize(5);
    // The triples 1 1 2 and 3 4 3 repeat an index and go, as does the lone trailing 0. All five
    // positions are equal, so the two survivors show that indices decide, not coordinates.
    m.indices = {1, 1, 2, 0, 1, 2, 3, 4, 3, 4, 3, 2, 0};
    mesh_drop_degenerate(m);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 3, 2}));
    EXPECT_EQ(m.positions.size(), 5u);
}

TEST(MeshAppend, OffsetsIndicesAndPadsColours) {
    Mesh a;
    for (int i = 0; i < 5; ++i) mesh_push_vertex(a, {double(i), 0, 0}, {0, 0, 1}, 0, 0);
    a.indices = {0, 1, 2};
    Mesh b;
    b.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    b.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    b.indices = {0, 2, 1};
    b.uv_tag = 1;

    Mesh ab = a;
    mesh_append(ab, b);
    EXPECT_EQ(ab.indices, (std::vector<std::uint32_t>{0, 1, 2, 5, 7, 6}));
    // Only b has colours, so the five vertices of a are padded with white to keep colours parallel
    // to positions. The opposite order below pads the appended side instead.
    ASSERT_EQ(ab.colors.size(), 8u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ab.colors[i], kWhite);
    EXPECT_EQ(ab.colors[5], (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(ab.normals.size(), 5u);  // not filled in
    EXPECT_EQ(ab.uv_tag, 0);           // b has no uvs

    Mesh ba = b;
    mesh_append(ba, a);
    ASSERT_EQ(ba.colors.size(), 8u);
    EXPECT_EQ(ba.colors[2], (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(ba.colors[7], kWhite);

    Mesh aa = a;
    aa.uv_tag = 3;
    Mesh tagged = a;
    tagged.uv_tag = 1;
    // Here the appended mesh has uvs, so its tag 1 replaces 3; with no colours on either side none
    // are created.
    mesh_append(aa, tagged);
    EXPECT_TRUE(aa.colors.empty());
    EXPECT_EQ(aa.uv_tag, 1);

    // A mesh appended to itself doubles.
    Mesh self = b;
    // Source and target are the same object, so the source's sizes must be fixed before the arrays
    // grow. The second copy is offset by the original 3 vertices: 0 2 1 becomes 3 5 4.
    mesh_append(self, self);
    EXPECT_EQ(self.positions.size(), 6u);
    EXPECT_EQ(self.indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 5, 4}));
}

TEST(MeshClosedOriented, CountsUnbalancedEdges) {
    Mesh t = tetrahedron();
    EXPECT_EQ(mesh_is_closed_oriented(t), 0u);
    Mesh reversed = t;
    std::swap(reversed.indices[1], reversed.indices[2]);
    // The reversed triangle now runs its three edges the same way as its neighbours. An edge
    // counts once however many uses are out of balance.
    EXPECT_EQ(mesh_is_closed_oriented(reversed), 3u);
    Mesh open = t;
    open.indices.resize(9);
    EXPECT_EQ(mesh_is_closed_oriented(open), 3u);
    Mesh degenerate;
    degenerate.indices = {0, 0, 1};
    EXPECT_EQ(mesh_is_closed_oriented(degenerate), 1u);  // (0,0) counts, (0,1) balances
    // No facet shares a vertex index with another, so all 12 * 3 edges are used once and count as
    // open, although the box is closed in space.
    EXPECT_EQ(mesh_is_closed_oriented(facet_box({0, 0, 0}, {1, 1, 1})), 36u);
}

TEST(MeshFirstSamePosition, CopiesMeetAtTheFirstByBits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double other_nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000001});
    const std::vector<Vec3> points = {{1, 2, 3},   {0, 0, 0},   {1, 2, 3},   {-0.0, 0, 0},
                                      {nan, 0, 0}, {0, 0, 0},   {nan, 0, 0}, {other_nan, 0, 0},
                                      {1, 2, 3},   {0, 0, -0.0}};
    // -0 and +0 differ in bits, so they stay apart; NaNs meet only with the same bits.
    const std::vector<std::uint32_t> want = {0, 1, 0, 3, 4, 1, 4, 7, 0, 9};
    EXPECT_EQ(mesh_first_same_position(points), want);
    EXPECT_TRUE(mesh_first_same_position({}).empty());

    // A cloud of many repeats, past the table's first growth, against a plain search.
    std::vector<Vec3> cloud;
    // A fixed start value makes the cloud the same on every run.
    std::uint64_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double k = static_cast<double>(state >> 54);  // 1024 distinct values
        // All three coordinates derive from k, so equal k gives equal bits, even the -0.0 at k =
        // 0. Comparison by value in the search below therefore agrees with matching by bits, and
        // the search stops at v at the latest.
        cloud.push_back({k, std::fmod(k, 7.0), -k});
    }
    const std::vector<std::uint32_t> got = mesh_first_same_position(cloud);
    for (std::size_t v = 0; v < cloud.size(); ++v) {
        std::size_t first = 0;
        while (!(cloud[first] == cloud[v])) ++first;
        ASSERT_EQ(got[v], first) << v;
    }
}

TEST(MeshTransform, MirrorReversesTriangles) {
    Mesh m = tetrahedron();
    m.normals = {{1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const Transform mirror{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    Mesh out = m;
    mesh_transform(out, mirror);
    EXPECT_EQ(out.positions[1], (Vec3{-1, 0, 0}));
    EXPECT_EQ(out.normals[2], (Vec3{-1, 0, 0}));
    EXPECT_NEAR(out.normals[0].x, -1 / std::sqrt(14.0), 1e-15);
    // A mirror turns facets inside out, so the second and third index of each triangle swap, 0 2 1
    // becoming 0 1 2. This keeps the volume below positive.
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2}));
    EXPECT_NEAR(mesh_volume(out), 1.0 / 6.0, 1e-15);
}

TEST(MeshTransform, NormalsStayPerpendicularUnderNonUniformScaleAndShear) {
    // The plane x + y = 1 through two triangles; its normal (1, 1, 0)/√2.
    Mesh m;
    const Vec3 n = normalize_or(Vec3{1, 1, 0});
    for (const Vec3& p : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 1}}) {
        mesh_push_vertex(m, p, n, 0, 0);
    }
    mesh_push_triangle(m, 0, 1, 2);
    // Scaling x by 4 turns the edge (-1, 1, 0) into (-4, 1, 0). A normal scaled the same way, (4,
    // 1, 0), would give a dot product of -15; the inverse transpose gives (1/4, 1, 0) and zero.
    // The third transform also mirrors, its determinant being -6.
    for (const Transform& t : {Transform{{4, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}},
                              Transform{{1, 0, 0}, {2, 1, 0}, {0, 0.5, 3}, {0, 0, 0}},
                              Transform{{0, -3, 0}, {1, 0, 0}, {0, 0, -2}, {0, 0, 0}}}) {
        Mesh out = m;
        mesh_transform(out, t);
        const auto p = mesh_triangle(out, 0);
        for (const Vec3& e : {p[1] - p[0], p[2] - p[0]}) {
            EXPECT_NEAR(dot(out.normals[0], e), 0.0, 1e-12);
        }
        EXPECT_NEAR(length(out.normals[0]), 1.0, 1e-15);
        // The normal keeps the side of the facet that its geometric normal has.
        const Vec3 g = cross(p[1] - p[0], p[2] - p[0]);
        // The product is positive only when the normal lies on the same side of the winding before
        // and after, so the mirroring transform must reverse the triangle too.
        EXPECT_GT(dot(out.normals[0], g) * dot(n, cross(m.positions[1] - m.positions[0],
                                                         m.positions[2] - m.positions[0])),
                  0.0);
    }
    Mesh flat = m;
    // Flattening z makes the determinant zero, so there is no inverse to carry normals through,
    // yet the result must still have unit length.
    mesh_transform(flat, Transform{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_NEAR(length(flat.normals[0]), 1.0, 1e-15);  // still a unit vector
}

TEST(MeshTriangle, FaultsOutOfRange) {
    const Mesh t = tetrahedron();
    EXPECT_EQ(mesh_triangle(t, 3)[2], (Vec3{0, 0, 1}));
    EXPECT_THROW(mesh_triangle(t, 4), InternalFault);
    Mesh bad = t;
    // Entry 4 belongs to triangle 1, so reading that triangle faults, and so does the volume,
    // which goes through all of them.
    bad.indices[4] = 99;
    EXPECT_THROW(mesh_triangle(bad, 1), InternalFault);
    EXPECT_THROW(mesh_volume(bad), InternalFault);
}

}  // namespace
}  // namespace quillmont
