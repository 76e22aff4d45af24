#include "quillmont-acis/model/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace quillmont::acis;

// The header is 14 words long, a figure the token counts in the `Errors` test rest on. Its texts
// are counted: `8 ACIS 7.0` announces eight characters, the space included, so changing a text
// means changing its count.
std::string sat(std::string_view version, std::string_view records) {
    return std::string(version) + " 0 1 0\n4 prod 8 ACIS 7.0 5 today\n1 1e-06 1e-10\n" +
           std::string(records);
}

// Returns a reference into the model, which must outlive it. A record number past the table makes
// `at` throw, which fails the test.
template <typename T>
const T& entity_at(const SatModel& m, std::size_t r) {
    const auto& slot = m.entities.at(r);
    EXPECT_TRUE(slot) << r;
    const T* e = std::get_if<T>(&slot->kind);
    EXPECT_TRUE(e) << r;
    return *e;
}

// The type is taken from the end of a record's name, so `x-body`, `abc-coedge` and
// `tvertex-vertex` read as body, coedge and vertex.
TEST(SatEntities, TopologyVersion700) {
    const auto m = decode_sat_text(
        sat("700",
            "-0 body $-1 -1 $-1 $1 $-1 $-1 #\n"
            "-1 x-body $-1 -1 5 $-1 $2 $-1 $-1 #\n"
            "-2 lump $-1 -1 $-1 $-1 $3 $0 #\n"
            "-3 shell $-1 -1 $-1 $-1 $-1 $4 $-1 $2 #\n"
            "-4 face $-1 -1 $-1 $6 $5 $3 $-1 $9 reversed double out #\n"
            "-5 abc-coedge $-1 -1 $-1 $-1 $-1 $-1 $7 forward #\n"
            "-6 face $-1 -1 $-1 $4 $5 $3 $-1 $9 forward #\n"
            "-7 tedge-edge $-1 -1 $-1 $8 0 $8 1 $5 $5 forward @7 unknown T 0 1 0.002 #\n"
            "-8 tvertex-vertex $-1 -1 $-1 $7 $10 0.001 #\n"
            "-9 Body $-1 #\n"
            "-10 point $-1 -1 $-1 1 2 3 #\n"
            "-11 transform $-1 -1 1 0 0 0 1 0 0 0 1 5 6 7 2 no_rotate #\n"
            "-12 vertex $-1 -1 $-1 $7 $10 0.5 #\n"
            "End-of-ACIS-data\n"));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(entity_at<SatEntity::Body>(*m, 0).lump, 1u);
    EXPECT_EQ(entity_at<SatEntity::Body>(*m, 1).lump, 2u);  // the number after the id is skipped
    EXPECT_EQ(entity_at<SatEntity::Lump>(*m, 2).shell, 3u);
    EXPECT_EQ(entity_at<SatEntity::Shell>(*m, 3).face, 4u);
    const auto& face = entity_at<SatEntity::Face>(*m, 4);
    EXPECT_EQ(face.next_face, 6u);
    EXPECT_EQ(face.surface, 9u);
    EXPECT_TRUE(face.reversed);
    // The coedge's own neighbour pointers are all `$-1`; its edge is still read from the seventh
    // slot reference it holds.
    EXPECT_EQ(entity_at<SatEntity::Coedge>(*m, 5).edge, 7u);
    const auto& edge = entity_at<SatEntity::Edge>(*m, 7);
    // The edge starts and ends at the same vertex, each reference followed by its parameter: `$8 0
    // $8 1`.
    EXPECT_EQ(edge.start_vertex, 8u);
    EXPECT_EQ(edge.end_vertex, 8u);
    EXPECT_EQ(edge.curve, 5u);
    // The tolerance is found behind a counted text, a word, a flag and two numbers.
    EXPECT_EQ(edge.tolerance, 0.002);
    EXPECT_EQ(entity_at<SatEntity::Vertex>(*m, 8).tolerance, 0.001);
    EXPECT_FALSE(entity_at<SatEntity::Vertex>(*m, 12).tolerance);  // only tvertex records carry one
    // Type names are case-sensitive: `Body` is not a body, so its slot stays empty instead of
    // failing for its absent fields.
    EXPECT_FALSE(m->entities[9]);
    EXPECT_EQ(entity_at<SatEntity::Point>(*m, 10).position, (std::array<double, 3>{1, 2, 3}));
    const auto& t = entity_at<SatEntity::Transform>(*m, 11);
    // The scale of 2 after the translation multiplies the rotation rows, 1 * 2 = 2, but leaves the
    // translation alone: 5 stays 5.
    EXPECT_EQ(t.rows[0][0], 2.0);
    EXPECT_EQ(t.translation[0], 5.0);
    EXPECT_EQ(collect_face_chain(m->entities, 4),
              (std::vector<std::uint64_t>{4, 6}));  // 4 -> 6 -> 4 stops
    // A chain that starts at a record of another type, here the shell, or past the end of the
    // table is empty rather than an error.
    EXPECT_TRUE(collect_face_chain(m->entities, 3).empty());
    EXPECT_TRUE(collect_face_chain(m->entities, 999).empty());
    // Neither the unrecognised record nor the looping face chain raises a warning.
    EXPECT_TRUE(m->warnings.empty());
}

// At version 400 a record has no id number after its attribute pointer. These records carry no
// `-n`, so they fill slots 0 to 6 in the order written.
TEST(SatEntities, Version400FaceAndAttributes) {
    const auto m =
        decode_sat_text(sat("400",
                            "face $1 $-1 $-1 $-1 $-1 $-1 forward #\n"
                            "rgb_color-st-attrib $-1 $2 $-1 $0 junk 1 0.5 0 #\n"
                            "name_attrib-gen-attrib $-1 $3 $1 $0 x 7 bracket #\n"
                            "named_int_attribute-gen-attrib $-1 $-1 $2 $0 @4 size 3.0 #\n"
                            "string_attrib-gen-attrib $-1 $-1 $2 $0 @1 k @3 v w #\n"
                            "other_attr-gen-attrib $-1 $-1 $-1 $0 #\n"
                            "named_logical_attribute-gen-attrib 5 $-1 $-1 $0 @1 b 1 #\n"));
    ASSERT_TRUE(m) << m.error();
    // A reference of `$-1` reads as no value, not as a record number.
    EXPECT_EQ(entity_at<SatEntity::Face>(*m, 0).next_face, std::nullopt);
    // The link is the first token of each record: `$1` for the face, `$-1` for the colour.
    EXPECT_EQ(m->attribute_links[0], 1u);
    EXPECT_EQ(m->attribute_links[1], std::nullopt);
    EXPECT_EQ(m->attribute_links[6], std::nullopt);  // a number is no link
    const auto& colour =
        std::get<SatAttributeValue::Colour>(entity_at<SatEntity::Attribute>(*m, 1).value.kind);
    // The channels are the three numbers at the end, 1 0.5 0, so the word `junk` before them does
    // no harm.
    EXPECT_EQ(colour.green, 0.5f);
    const auto& name = entity_at<SatEntity::Attribute>(*m, 2);
    // The second token of an attribute points to the next one in its chain.
    EXPECT_EQ(name.next_attribute, 3u);
    EXPECT_EQ(std::get<SatAttributeValue::Name>(name.value.kind).text, "bracket");
    const auto& size =
        std::get<SatAttributeValue::Named>(entity_at<SatEntity::Attribute>(*m, 3).value.kind);
    EXPECT_EQ(size.name, "size");
    // `3.0` is accepted as the integer 3 because it is whole; the `Errors` test has 3.5 refused.
    EXPECT_EQ(std::get<std::int64_t>(size.value), 3);
    const auto& text =
        std::get<SatAttributeValue::Named>(entity_at<SatEntity::Attribute>(*m, 4).value.kind);
    // The counted text `@3 v w` keeps its inner space; splitting at spaces would leave just `v`.
    EXPECT_EQ(std::get<std::string>(text.value), "v w");
    // An attribute of an unknown kind leaves its slot empty without failing the file.
    EXPECT_FALSE(m->entities[5]);
    EXPECT_TRUE(std::get<bool>(
        std::get<SatAttributeValue::Named>(entity_at<SatEntity::Attribute>(*m, 6).value.kind)
            .value));
}

TEST(SatModel, Errors) {
    struct Case {
        const char* version;
        const char* records;
        const char* error;
    };
    const Case cases[] = {
        {"700", "-5 body $-1 -1 $-1 $-1 $-1 $-1 #\n-5 lump $-1 -1 $-1 $-1 $-1 $-1 #\n",
         "line 5: record 5 is defined twice"},
        {"700", "-1100 x #\n",
         "line 4: a record numbered 1100 cannot exist in a file with only 17 tokens"},
        {"700", "-18446744073709551615 x #\n",
         "line 4: a record numbered 18446744073709551614 cannot exist in a file with only 17 "
         "tokens"},
        {"700", "body $-1 -1 $-1 $1 $2 #\n",
         "line 4: `body` ends where its transform was expected"},
        {"700", "face $-1 -1 $-1 $-1 $-1 $-1 $-1 $-1 sideways #\n",
         "line 4: `face`'s its sense is Word(\"sideways\"), not `forward` or `reversed`"},
        {"400", "rgb_color-st-attrib $-1 $-1 $-1 $0 1 #\n",
         "line 4: `rgb_color-st-attrib` ends before its three colour channels"},
        {"400", "integer_attrib-a-attrib $-1 $-1 $-1 $0 @1 n 3.5 #\n",
         "line 4: `integer_attrib-a-attrib`'s value 3.5 is not a whole number"},
        {"400", "named_logical_attribute-a-attrib $-1 $-1 $-1 $0 @1 n 2 #\n",
         "line 4: `named_logical_attribute-a-attrib`'s value 2 is not 0 or 1"},
        {"700", "name_attrib-a-attrib $-1 -1 $-1 $-1 $0 w $5 #\n",
         "line 4: `name_attrib-a-attrib` has Ref(5) where its text should be"},
        {"700", "name_attrib-a-attrib $-1 -1 $-1 $-1 $0 w #\n",
         "line 4: `name_attrib-a-attrib` ends before its text"},
    };
    for (const auto& c : cases) {
        const auto m = decode_sat_text(sat(c.version, c.records));
        ASSERT_FALSE(m) << c.records;
        EXPECT_EQ(m.error(), c.error) << c.records;
    }
    // 14 words of header plus 3 words: 895 fits 64 slots a word, 1100 does not (above).
    const auto fits = decode_sat_text(sat("700", "-895 x #\n"));
    ASSERT_TRUE(fits) << fits.error();
    // The table reaches up to the highest record number, so one record numbered 895 gives 896
    // slots.
    EXPECT_EQ(fits->entities.size(), 896u);
}

TEST(SatModel, Decoding) {
    // A UTF-8 byte order mark before the version number is dropped without a warning.
    const auto bom =
        decode_sat_text("\xEF\xBB\xBF" + sat("700", "body $-1 -1 $-1 $-1 $-1 $-1 #\n"));
    ASSERT_TRUE(bom) << bom.error();
    EXPECT_TRUE(bom->warnings.empty());
    EXPECT_EQ(bom->entities.size(), 1u);
    EXPECT_EQ(decode_sat_text("\xEF\xBB").error(), "line 2: the file ends before the product line");

    // The byte E9 alone is not valid UTF-8 and is read as Latin-1, becoming the two bytes C3 A9.
    // The counts hold in characters: `@6` covers the six letters of the name although they take
    // eight bytes once converted.
    const auto latin = decode_sat_text(
        "700 0 1 0\n4 caf\xE9 8 ACIS \xE9.0 5 today\n1 1e-06 1e-10\n"
        "name_attrib-gen-attrib $-1 -1 $-1 $-1 $-1 @6 r\xE9sum\xE9 #\n");
    ASSERT_TRUE(latin) << latin.error();
    EXPECT_EQ(latin->product, "caf\xC3\xA9");
    EXPECT_EQ(latin->acis_version, "ACIS \xC3\xA9.0");
    // Four such bytes in the file still make a single warning.
    ASSERT_EQ(latin->warnings.size(), 1u);
    EXPECT_NE(latin->warnings.back().find("is not UTF-8"), std::string::npos);
    EXPECT_EQ(std::get<SatAttributeValue::Name>(
                  std::get<SatEntity::Attribute>(latin->entities[0]->kind).value.kind)
                  .text,
              "r\xC3\xA9sum\xC3\xA9");
}

}  // namespace

namespace {

using namespace quillmont::acis;

TEST(SatGeometry, AnalyticRecords) {
    const auto m = decode_sat_text(
        sat("700",
            "plane-surface $-1 -1 $-1 0 0 1 0 0 1 1 0 0 forward_v I I I I #\n"
            "cone-surface $-1 -1 $-1 0 0 0 0 0 1 2 0 0 1 I I 0 -1 forward I I I I #\n"
            "cone-surface $-1 -1 $-1 0 0 0 0 0 1 3 0 0 1.0000000005 F 0 F 1 0.5 -0.866 forward #\n"
            "cone-surface $-1 -1 $-1 0 0 0 0 0 1 3 0 0 0.5 I I 0 1 #\n"
            "sphere-surface $-1 -1 $-1 1 2 3 -2 1 0 0 0 0 1 forward #\n"
            "torus-surface $-1 -1 $-1 0 0 0 0 0 1 5 -1 1 0 0 #\n"
            "straight-curve $-1 -1 $-1 0 0 0 1 0 0 F 0 F 1 #\n"
            "ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 2 0 0 0.5 I I #\n"
            "plane-surface-x $-1 -1 $-1 junk #\n"
            "ellipse $-1 #\n"
            "spline-surface $-1 -1 $-1 forward { exactsur exact } I I I I #\n"));
    ASSERT_TRUE(m) << m.error();
    // Slots follow the order of the records. `std::get` throws if a slot holds no surface, which
    // fails the test.
    const auto surface = [&](std::size_t r) {
        return std::get<SatSurface>(m->geometry.at(r)).kind;
    };
    EXPECT_EQ(std::get<SatSurface::Plane>(surface(0)).normal.z, 1.0);
    // A cone whose sine is 0 becomes a cylinder. Its cosine of -1 turns the surface round, so it
    // is reversed although the record says `forward`.
    const auto cylinder = std::get<SatSurface::Cylinder>(surface(1));
    EXPECT_TRUE(cylinder.reversed);
    EXPECT_EQ(cylinder.radius, 2.0);
    // A ratio of 1.0000000005 counts as circular. The cosine is negative, so sine and cosine both
    // change sign, (0.5, -0.866) to (-0.5, 0.866), and the surface is marked reversed. The bounds
    // `F 0 F 1` take two tokens each, which shifts the sine and cosine behind them.
    const auto cone = std::get<SatSurface::Cone>(surface(2));
    EXPECT_EQ(cone.radius, 3.0);
    EXPECT_EQ(cone.half_angle, std::atan2(-0.5, 0.866));
    EXPECT_TRUE(cone.reversed);
    // With a ratio of 0.5 the surface stays an elliptic cone even at a half angle of 0; it does
    // not become a cylinder.
    const auto elliptic = std::get<SatSurface::EllipticCone>(surface(3));
    EXPECT_EQ(elliptic.radius_ratio, 0.5);
    EXPECT_EQ(elliptic.half_angle, 0.0);
    // Negative radii keep their sign, here and for the torus tube.
    EXPECT_EQ(std::get<SatSurface::Sphere>(surface(4)).radius, -2.0);
    EXPECT_EQ(std::get<SatSurface::Torus>(surface(5)).minor_radius, -1.0);
    EXPECT_EQ(std::get<SatCurve::Straight>(std::get<SatCurve>(m->geometry[6]).kind).direction.x,
              1.0);
    EXPECT_EQ(std::get<SatCurve::Ellipse>(std::get<SatCurve>(m->geometry[7]).kind).ratio, 0.5);
    // A name that merely contains a known type, a bare `ellipse` and a spline surface leave the
    // geometry slot empty without failing the file.
    for (std::size_t r : {8u, 9u, 10u})
        EXPECT_TRUE(std::holds_alternative<std::monostate>(m->geometry[r])) << r;

    // A known type with a wrong field is an error for the whole file, unlike the unrecognised
    // records above.
    const auto bad = decode_sat_text(sat("700", "sphere-surface $-1 -1 $-1 1 2 3 $4 #\n"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "line 4: `sphere-surface`'s its radius is Ref(4), not a number");
}

}  // namespace
