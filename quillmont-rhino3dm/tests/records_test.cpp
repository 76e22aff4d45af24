// Curve, B-rep table and SubD records built byte by byte.

#include <gtest/gtest.h>

#include <cstring>

#include "archive_builder.hpp"
#include "quillmont-rhino3dm/archive/brep_records.hpp"
#include "quillmont-rhino3dm/archive/class_ids.hpp"
#include "quillmont-rhino3dm/archive/extrusion_record.hpp"
#include "quillmont-rhino3dm/archive/subd_record.hpp"
#include "quillmont-rhino3dm/archive/surface_records.hpp"

namespace quillmont::rhino3dm {
namespace {

using testing::Bytes;
using testing::message;

Cursor3dm record_cursor(const Bytes& b, std::uint32_t version = 60) {
    return Cursor3dm{b.b, 0, b.b.size(), version};
}

// Writes the bit pattern of the double through i64, so no numeric conversion takes place. It
// returns b so that calls nest, and the innermost value is written first: put_f64(put_f64(b, 0.0),
// 1.0) writes 0 and then 1.
Bytes& put_f64(Bytes& b, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return b.i64(static_cast<std::int64_t>(bits));
}

// Gives the id in its archive byte order: data1, data2 and data3 low byte first, then data4 as it
// stands. A data2 of 0x163B becomes 3B 16. Class records need this form for the reader to
// recognise the class.
std::vector<std::uint8_t> id_bytes(const Uuid3dm& id) {
    Bytes b;
    b.u32(id.data1);
    b.u8(static_cast<std::uint8_t>(id.data2)).u8(static_cast<std::uint8_t>(id.data2 >> 8));
    b.u8(static_cast<std::uint8_t>(id.data3)).u8(static_cast<std::uint8_t>(id.data3 >> 8));
    for (const std::uint8_t x : id.data4) b.u8(x);
    return b.b;
}

// A version byte, the start and end points on the x axis, the parameter range 0 to 1 and a closing
// u32.
Bytes line_record(double x0, double x1) {
    Bytes b;
    b.u8(0x10);
    for (const double d : {x0, 0.0, 0.0, x1, 0.0, 0.0, 0.0, 1.0}) put_f64(b, d);
    return b.u32(3);
}

// A poly curve holding one segment (given as a whole class chunk).
Bytes poly_record(const Bytes& segment) {
    Bytes b;
    // One segment has two ends, hence the count of 2 before the parameters 0 and 1. The segment's
    // class chunk must come last.
    b.u8(0x10).u32(1).u32(0).u32(0).zeros(48).u32(2);
    put_f64(put_f64(b, 0.0), 1.0);
    return b.raw(segment.b);
}

TEST(CurveRecords3dm, LinesPolylinesAndKnots) {
    const auto line = read_3dm_curve(kLineCurveClass, record_cursor(line_record(0.0, 3.0)));
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->nurbs);
    EXPECT_EQ(line->nurbs->knots, (std::vector<double>{0.0, 0.0, 1.0, 1.0}));
    // The line is also given as one cubic Bezier whose inner poles sit at the thirds: from 0 to 3
    // they fall at x = 1 and x = 2.
    ASSERT_EQ(line->beziers.size(), 1u);
    EXPECT_DOUBLE_EQ(line->beziers[0].poles[1].x, 1.0);
    EXPECT_DOUBLE_EQ(line->beziers[0].poles[2].x, 2.0);

    Bytes poly;
    poly.u8(0x10).u32(5);
    for (int k = 0; k < 5; ++k) put_f64(put_f64(put_f64(poly, k), 0.0), 0.0);
    // Three parameters cannot match five points, so the stored values 0, 1, 2 are dropped and the
    // points are spaced evenly: k / 4 for k from 0 to 4.
    poly.u32(3);
    for (int k = 0; k < 3; ++k) put_f64(poly, k);
    const auto polyline = read_3dm_curve(kPolylineCurveClass, record_cursor(poly));
    ASSERT_TRUE(polyline);
    EXPECT_EQ(polyline->params, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));

    // A stored count of 0 is accepted and yields the knots 0 and 1, while a count of 5 with no
    // values behind it is refused.
    Bytes knots;
    knots.u32(0);
    Cursor3dm c = record_cursor(knots);
    EXPECT_EQ(*read_3dm_knots(c, 1, 1), (std::vector<double>{0.0, 1.0}));
    Bytes wrong;
    wrong.u32(5);
    Cursor3dm w = record_cursor(wrong);
    EXPECT_FALSE(read_3dm_knots(w, 2, 2));

    Bytes v2 = line_record(0.0, 1.0);
    // The high half of the first byte is the major version, so 0x20 is version 2. The rest is
    // still a valid line, which leaves the version as the reason for refusal.
    v2.b[0] = 0x20;
    EXPECT_FALSE(read_3dm_curve(kLineCurveClass, record_cursor(v2)));
}

TEST(CurveRecords3dm, PolyCurvesNestOnlySoDeep) {
    Bytes chunk = testing::class_record(line_record(0.0, 1.0), id_bytes(kLineCurveClass));
    // Each round wraps the previous record in one more poly curve. Running one round past
    // kMaxCurveNesting checks both sides of the limit: the deepest nesting that reads and the
    // first that does not.
    for (int depth = 1; depth <= kMaxCurveNesting + 1; ++depth) {
        const Bytes record = poly_record(chunk);
        const auto curve = read_3dm_curve(kPolyCurveClass, record_cursor(record));
        // A poly curve at depth d reads d - 1 more poly curves inside it.
        EXPECT_EQ(curve.has_value(), depth <= kMaxCurveNesting) << depth;
        if (depth == 1) {
            ASSERT_TRUE(curve);
            EXPECT_TRUE(curve->joined_nurbs.has_value());
            EXPECT_EQ(curve->points.size(), 2u);
        }
        chunk = testing::class_record(record, id_bytes(kPolyCurveClass));
    }
}

TEST(BrepRecords3dm, VersionAndTables) {
    Bytes v2;
    v2.u8(0x20);
    auto refused = read_3dm_brep(record_cursor(v2), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "a brep written as version 2 is not one this reads");

    // Every table missing: all read as empty, then the box is a short read.
    Bytes bare;
    bare.u8(0x31);
    auto empty = read_3dm_brep(record_cursor(bare), 0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(message(empty.error()), "wanted 8 bytes at 1 but only 0 are left in this chunk");

    Bytes table;
    table.u8(0x10).u32(0);
    Bytes misplaced;
    misplaced.u8(0x30);
    // Two well-formed empty tables bring the reader as far as the surfaces. The third chunk has
    // the same body but lacks the 0x8000 bit in its type, so it is not taken for a table, and the
    // error is prefixed with the table being read.
    for (int k = 0; k < 2; ++k) misplaced.chunk(0x40008000, table);
    misplaced.chunk(0x40000000, table);
    auto surfaces = read_3dm_brep(record_cursor(misplaced), 0);
    ASSERT_FALSE(surfaces);
    EXPECT_EQ(message(surfaces.error()),
              "surfaces: parsing error: a brep's table is not where it should be");
}

TEST(BrepRecords3dm, LoopsTrimsAndIndexCheck) {
    Bytes loops;
    // A count of 1 loop, its index 0, then 2 trim indices, 3 and -7. Reading keeps the negative
    // index without complaint; it is check_3dm_brep_indices that refuses it.
    loops.u8(0x10).u32(1).u32(0).u32(2).u32(3).u32(static_cast<std::uint32_t>(-7)).u32(4).u32(0);
    Bytes data;
    data.chunk(0x40008000, loops);
    Cursor3dm c = record_cursor(data);
    const auto read = read_3dm_brep_loops(c);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].trims[0], 3u);
    EXPECT_EQ((*read)[0].kind, LoopKind::Unknown);

    // A negative trim index names no trim; it is not the first one.
    TrimmedBrep body = trimmed_brep_new();
    body.loops = *read;
    // With 9 trims the valid indices are 0 to 8, so 3 passes and -7 is the one reported. Below, 9
    // tests the first index past the end.
    body.trims.resize(9);
    const auto negative = check_3dm_brep_indices(body);
    ASSERT_FALSE(negative);
    EXPECT_EQ(message(negative.error()), "a loop names trim -7 of 9");
    body.loops[0].trims = {9};
    EXPECT_EQ(message(check_3dm_brep_indices(body).error()), "a loop names trim 9 of 9");
}

// A level chunk's body with the given boundaries and records.
Bytes level(std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3,
            const Bytes& records) {
    // The boundaries split one run of ids: p0 to p1 are vertices, p1 to p2 edges and p2 to p3
    // faces, each range leaving out its upper end. An id minus the start of its range is the index
    // in the net.
    Bytes b;
    b.zeros(4 + 4 + 2 + 3 + 48).u32(p0).u32(p1).u32(p2).u32(p3);
    return b.raw(records.b);
}

// Starts a vertex, edge or face record with the 11 bytes that these tests give all three. It
// returns b so the record's own fields can be chained on.
Bytes& head(Bytes& b) {
    return b.zeros(10).u8(255);
}

TEST(SubdRecords3dm, LevelZero) {
    Bytes r;
    for (int k = 0; k < 4; ++k) {
        // The first vertex is tagged 3, which must come back as kTagCorner. The positions count in
        // binary: k = 0 to 3 gives (0,0), (1,0), (0,1), (1,1).
        head(r).u8(k == 0 ? 3 : 0);
        put_f64(put_f64(put_f64(r, k & 1), k >> 1), 0.0);
        r.zeros(4).u8(0).zeros(4).u8(255);
    }
    // Vertex ids start at 10, and 13 lies diagonally across from 10, so walking round the square
    // goes 10, 11, 13, 12 and not in id order.
    const std::uint32_t ends[4][2] = {{10, 11}, {11, 13}, {13, 12}, {12, 10}};
    for (int k = 0; k < 4; ++k) {
        // Tag 2 on the second edge makes it a crease. It joins ids 11 and 13, which are indices 1
        // and 3, hence the single crease {1, 3} expected below.
        head(r).u8(k == 1 ? 2 : 0).zeros(26);
        r.u8(2).u8(0).u32(ends[k][0]).u8(0).u32(ends[k][1]).u8(0);
        r.zeros(2).u8(5).zeros(5).u8(255);
    }
    head(r).zeros(10).u8(4).u8(0);
    // The face names its edges by id, and each edge taken forwards gives its start vertex as a
    // corner: 10, 11, 13, 12 become 0, 1, 3, 2.
    for (std::uint32_t e = 14; e < 18; ++e) r.u32(e).u8(0);
    r.u8(255);
    const auto net = read_3dm_subd_level(record_cursor(level(10, 14, 18, 19, r), 70));
    ASSERT_TRUE(net) << message(net.error());
    EXPECT_EQ(net->vertices.size(), 4u);
    EXPECT_EQ(net->vertex_tags, (std::vector<std::uint8_t>{subd::kTagCorner, 0, 0, 0}));
    ASSERT_EQ(net->faces.size(), 1u);
    EXPECT_EQ(net->faces[0], (std::vector<std::uint32_t>{0, 1, 3, 2}));
    EXPECT_EQ(net->creases, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}}));

    Bytes old;
    old.u8(1);
    EXPECT_EQ(message(read_3dm_subd(record_cursor(old, 60)).error()),
              "SubD from Rhino 6 or earlier is not read");
    // A leading 0 byte in a version 70 archive stands for a SubD without content: an empty net,
    // not an error.
    EXPECT_TRUE(read_3dm_subd(record_cursor(Bytes().u8(0), 70))->faces.empty());
}

TEST(SubdRecords3dm, FacesNamingMissingVerticesAreRefused) {
    Bytes r;
    head(r).zeros(10).u8(3).u8(0);
    for (int k = 0; k < 3; ++k) r.u32(0).u8(0);  // no edges: every corner is p0
    r.u8(255);
    // p0 = 0 and no vertices: corner 0 names a vertex the net does not have.
    const auto net = read_3dm_subd_level(record_cursor(level(0, 0, 0, 1, r), 70));
    ASSERT_FALSE(net);
    EXPECT_EQ(message(net.error()), "a SubD face names vertex 0 of 0");
}

}  // namespace
}  // namespace quillmont::rhino3dm

namespace quillmont::rhino3dm {
namespace {

// A closed polyline record through the given points.
Bytes polyline_record(const std::vector<Vec3>& points) {
    Bytes b;
    b.u8(0x10).u32(static_cast<std::uint32_t>(points.size()));
    for (const Vec3& p : points) put_f64(put_f64(put_f64(b, p.x), p.y), p.z);
    // The parameter count is 0, so no parameter values follow the points.
    return b.u32(0);
}

Bytes& point3(Bytes& b, const Vec3& p) {
    return put_f64(put_f64(put_f64(b, p.x), p.y), p.z);
}

// An extrusion of `profile` (a whole class chunk) from `from` to `to` with the given up vector.
Bytes extrusion_record(const Bytes& profile, int minor, Vec3 from, Vec3 to, Vec3 up, double t0,
                       double t1, std::int32_t profiles = 1) {
    Bytes body;
    body.u32(1).u32(static_cast<std::uint32_t>(minor)).raw(profile.b);
    point3(point3(body, from), to);
    put_f64(put_f64(body, t0), t1);
    point3(body, up).u8(0).u8(0).zeros(48).zeros(16).u8(0);
    // Later minor versions append fields, so a minor 0 record ends before this and ignores the
    // profiles argument. Minor 2 adds the cap flags, start capped and end open, which the tests
    // expect back.
    if (minor >= 1) body.u32(static_cast<std::uint32_t>(profiles));
    if (minor >= 2) body.u8(1).u8(0);
    Bytes out;
    out.chunk(0x40008000, body);
    return out;
}

const std::vector<Vec3> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};

TEST(ExtrusionRecords3dm, FrameProfileAndCaps) {
    const Bytes square =
        testing::class_record(polyline_record(kSquare), id_bytes(kPolylineCurveClass));
    auto old = read_3dm_extrusion(
        record_cursor(extrusion_record(square, 0, {0, 0, 0}, {0, 0, 4}, {0, 1, 0}, 0.25, 0.75)));
    ASSERT_TRUE(old) << message(old.error());
    EXPECT_EQ((*old)->outer.size(), 4u);  // the closing point is the first again: left off
    EXPECT_TRUE((*old)->holes.empty());
    EXPECT_EQ((*old)->cap_start, 0);
    EXPECT_EQ((*old)->cap_end, 0);
    // The range 0.25 to 0.75 trims the path from z = 0 to z = 4: it starts at 0.25 * 4 = 1 and
    // runs (0.75 - 0.25) * 4 = 2.
    EXPECT_DOUBLE_EQ((*old)->frame.origin.z, 1.0);
    EXPECT_DOUBLE_EQ((*old)->vector.z, 2.0);
    EXPECT_DOUBLE_EQ((*old)->frame.x.x, 1.0);  // up × path
    EXPECT_DOUBLE_EQ((*old)->frame.y.y, 1.0);

    auto capped = read_3dm_extrusion(
        record_cursor(extrusion_record(square, 2, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 1)));
    ASSERT_TRUE(capped);
    EXPECT_EQ((*capped)->cap_start, 1);
    EXPECT_EQ((*capped)->cap_end, 0);

    const struct {
        Vec3 to;
        Vec3 up;
        const char* text;
    } refused[] = {
        {{0, 0, 0}, {0, 1, 0}, "an extrusion with no length"},
        {{0, 0, 1}, {0, 0, 2}, "an extrusion whose up is along its path"},
    };
    for (const auto& r : refused) {
        auto e = read_3dm_extrusion(
            record_cursor(extrusion_record(square, 1, {0, 0, 0}, r.to, r.up, 0, 1)));
        ASSERT_FALSE(e);
        EXPECT_EQ(message(e.error()), r.text);
    }
    Bytes v2 = extrusion_record(square, 0, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 1);
    // The chunk header takes 12 bytes, a 4-byte type and an 8-byte length, so byte 12 is the low
    // byte of the major version.
    v2.b[12] = 2;  // the chunk version's major part
    EXPECT_EQ(message(read_3dm_extrusion(record_cursor(v2)).error()),
              "an extrusion written as version 2 is not one this reads");
}

TEST(ExtrusionRecords3dm, PolyCurveProfilesAndHoles) {
    // A poly curve of an outer square and two inner squares.
    Bytes poly;
    poly.u8(0x10).u32(3).u32(0).u32(0).zeros(48).u32(0);
    // The squares are scaled about the origin, so each ring starts and ends at (0, 0, 0) and they
    // can also be read as one continuous curve.
    for (const double scale : {10.0, 1.0, 2.0}) {
        std::vector<Vec3> ring;
        for (const Vec3& p : kSquare) ring.push_back(p * scale);
        poly.raw(testing::class_record(polyline_record(ring), id_bytes(kPolylineCurveClass)).b);
    }
    const Bytes profile = testing::class_record(poly, id_bytes(kPolyCurveClass));
    auto holes = read_3dm_extrusion(
        record_cursor(extrusion_record(profile, 1, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 1, 3)));
    ASSERT_TRUE(holes) << message(holes.error());
    EXPECT_EQ((*holes)->outer.size(), 4u);
    EXPECT_EQ((*holes)->holes.size(), 2u);
    // The same profile declared as a single one is joined into one outline: each square adds 4
    // points once its repeated origin is dropped, 12 in all, and there are no holes.
    auto joined = read_3dm_extrusion(
        record_cursor(extrusion_record(profile, 1, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 1, 1)));
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)->outer.size(), 12u);
    EXPECT_TRUE((*joined)->holes.empty());
}

TEST(SurfaceRecords3dm, RevolutionsSumsAndPlanes) {
    const Uuid3dm kRevolution = class_id("A16220D3-163B-11D4-8000-0010830122F0");
    const Uuid3dm kSum = class_id("C4CD5359-446D-4690-9FF5-29059732472B");
    const Uuid3dm kPlane = class_id("4ED7D4DF-E947-11D3-BFE5-0010830122F0");
    const Bytes line = testing::class_record(line_record(1.0, 2.0), id_bytes(kLineCurveClass));

    Bytes rev;
    rev.u8(0x10);
    point3(point3(rev, {0, 0, 0}), {0, 0, 2});
    put_f64(put_f64(rev, 0.5), 1.5);
    // After 48 zero bytes come the swapped flag, a byte saying that a curve follows, and the
    // profile curve.
    rev.zeros(48).u32(1).u8(1).raw(line.b);
    const auto revolution = read_3dm_surface(kRevolution, record_cursor(rev));
    ASSERT_TRUE(revolution);
    const auto& r = std::get<Surface::Revolution>(revolution->kind);
    EXPECT_EQ(r.angle_params, (std::pair{0.5, 1.5}));  // version 1: the angle range
    EXPECT_EQ(r.angles, (std::pair{0.5, 1.5}));
    EXPECT_EQ(r.swapped, 1);
    // The axis was written from the origin to z = 2, so its direction comes back scaled to unit
    // length.
    EXPECT_DOUBLE_EQ(r.axis_direction.z, 1.0);
    EXPECT_TRUE(std::holds_alternative<Curve::Nurbs>(r.profile.kind));
    // The curve chunk fills the end of the record, so the byte just before it is the curve-present
    // flag. A revolution without a profile must fail.
    rev.b[rev.b.size() - line.b.size() - 1] = 0;  // no curve
    EXPECT_FALSE(read_3dm_surface(kRevolution, record_cursor(rev)));

    Bytes sum;
    sum.u8(0x10);
    // A base point, 48 zero bytes and then the two curves, here the same line twice.
    point3(sum, {5, 0, 0}).zeros(48).raw(line.b).raw(line.b);
    const auto s = read_3dm_surface(kSum, record_cursor(sum));
    ASSERT_TRUE(s);
    EXPECT_EQ(std::get<Curve::Nurbs>(std::get<Surface::Sum>(s->kind).v_curve.kind).curve.degree,
              1u);

    // A plane spanned over [0, 2] x [0, 4] while its parameters run over [0, 1] x [0, 1].
    Bytes plane;
    plane.u8(0x11);
    point3(point3(point3(point3(plane, {0, 0, 0}), {1, 0, 0}), {0, 1, 0}), {0, 0, 1}).zeros(32);
    for (const double d : {0.0, 1.0, 0.0, 1.0, 0.0, 2.0, 0.0, 4.0}) put_f64(plane, d);
    const auto p = read_3dm_surface(kPlane, record_cursor(plane));
    ASSERT_TRUE(p);
    // Each parameter is mapped from its own range onto the span, so (1, 1) lands at (2, 4). Using
    // the parameters directly as distances would give (1, 1).
    const Vec3 corner = surface_point(*p, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(corner.x, 2.0);
    EXPECT_DOUBLE_EQ(corner.y, 4.0);
}

}  // namespace
}  // namespace quillmont::rhino3dm
