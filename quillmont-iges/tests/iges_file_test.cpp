/*
 * Checks whole files read from bytes: the global section's delimiters, fields and units, a
 * malformed value, and text that is not UTF-8. iges_file wraps the pieces under test in start and
 * terminate cards; parse_text passes the result to decode_iges_text and unwraps it. Positions in
 * the global section count from the first field after the two delimiter definitions, so position 0
 * is the product id.
 */
#include "quillmont-iges/entity/iges_file.hpp"

#include <gtest/gtest.h>

#include "quillmont-iges/tests/iges_text.hpp"

namespace quillmont::iges {
namespace {

using testing::card;
using testing::iges_file;

// For texts that must parse: a failure is recorded and an empty file returned, so the caller's
// checks go on against default values. The span only views the text, which outlives the call.
IgesFile parse_text(const std::string& text) {
    auto file = decode_iges_text(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    EXPECT_TRUE(file.has_value()) << file.error();
    return file ? std::move(*file) : IgesFile{};
}

TEST(IgesGlobalSection, Delimiters) {
    {
        // Two empty definitions keep the defaults, comma and semicolon.
        const IgesFile f = parse_text(iges_file(",,6HSENDER;", "", ""));
        EXPECT_EQ(f.global.parameter_delimiter, U',');
        EXPECT_EQ(f.global.record_delimiter, U';');
        EXPECT_EQ(f.global.product_id, "SENDER");
    }
    {
        // A new delimiter holds from its definition on: after 1H/ the next slash already
        // separates, then 1H# sets the record end, and the closing # ends the section.
        const IgesFile f = parse_text(iges_file("1H//1H#/6HSENDER#", "", ""));
        EXPECT_EQ(f.global.parameter_delimiter, U'/');
        EXPECT_EQ(f.global.record_delimiter, U'#');
        EXPECT_EQ(f.global.product_id, "SENDER");
    }
    {
        // The comma after 1H/ is not the parameter delimiter, so 1H# does not follow at once.
        const IgesFile f = parse_text(iges_file("1H/,1H#/6HSENDER;", "", ""));
        EXPECT_EQ(f.global.parameter_delimiter, U'/');
        EXPECT_EQ(f.global.record_delimiter, U';');
    }
    {
        // A small h defines nothing: 1h, is a string in position 0.
        const IgesFile f = parse_text(iges_file("1h,,1H;,6HSENDER;", "", ""));
        EXPECT_EQ(f.global.parameter_delimiter, U',');
        EXPECT_EQ(f.global.product_id, ",");
    }
}

// Both arguments go in as written, so a name brings its own count, as in 2HMM, and an empty one
// leaves the field blank. The text needs more than one card, and the cut may fall inside a value:
// with flag 12 and no name, the last digit of 0.01 lands on the second card.
std::string global_with(std::string_view units_flag, std::string_view units_name) {
    // Positions 0 to 20 after the delimiters: texts, then flag 11 and name 12, maximum
    // coordinate 17, author 18, organization 19, version 20.
    return fmt::format(
        "1H,,1H;,4HPART,8Hfile.igs,3HSYS,3HV.1,32,38,6,308,15,4HPART,1.,{},{},1,0.01,"
        "15H20261219.120000,0.001,250.,6HAUTHOR,3HORG,11,0;",
        units_flag, units_name);
}

TEST(IgesGlobalSection, KeptFieldsAndUnits) {
    const IgesFile f = parse_text(iges_file(global_with("2", "2HMM"), "", ""));
    EXPECT_EQ(f.start_text, "test");
    EXPECT_EQ(f.global.product_id, "PART");
    EXPECT_EQ(f.global.file_name, "file.igs");
    EXPECT_EQ(f.global.native_system_id, "SYS");
    EXPECT_EQ(f.global.preprocessor_version, "V.1");
    EXPECT_EQ(f.global.unit_name, "MM");
    EXPECT_EQ(f.global.maximum_coordinate, 250.0);
    EXPECT_EQ(f.global.author, "AUTHOR");
    EXPECT_EQ(f.global.organization, "ORG");
    EXPECT_EQ(f.global.version, 11);
    EXPECT_TRUE(f.warnings.empty());

    // A given name wins over the flag: flag 2 with INCH reads as inches. An empty name, or 0H,
    // falls back to the flag. Flag 3 then leaves the unit name empty at one metre per unit,
    // without a warning. The name is kept as written, blanks included, while the scale ignores
    // case and outer blanks, so " mm " gives 0.001.
    const struct {
        std::string_view flag, name, unit;
        double metres;
    } units[] = {
        {"2", "4HINCH", "INCH", 0.0254},
        {"3", "", "", 1.0},
        {"3", "0H", "", 1.0},
        {"4", "", "FT", 0.3048},
        {"6.", "", "M", 1.0},
        {"12", "", "INCH", 0.0254},
        {"0", "", "INCH", 0.0254},
        {"-2", "0H", "INCH", 0.0254},
        {"0", "2HMM", "MM", 0.001},
        {"1.5", "", "INCH", 0.0254},
        {"1", "4H mm ", " mm ", 0.001},
        {"1", "5HMETER", "METER", 1.0},
        {"10", "", "CM", 0.01},
    };
    for (const auto& u : units) {
        const IgesFile g = parse_text(iges_file(global_with(u.flag, u.name), "", ""));
        EXPECT_EQ(g.global.unit_name, u.unit) << u.flag << " " << u.name;
        // Compared exactly, so the scale must be the very double written in the table, with no
        // rounding from a computation.
        EXPECT_EQ(iges_metres_per_unit(g.global), u.metres) << u.flag << " " << u.name;
        // Only a flag that names no unit, with no name in its place, is taken on trust.
        const bool defaulted = (u.flag == "12" || u.flag == "0" || u.flag == "-2") &&
                               (u.name.empty() || u.name == "0H");
        EXPECT_EQ(g.warnings.size(), defaulted ? 1u : 0u) << u.flag << " " << u.name;
    }
    const IgesFile zero = parse_text(iges_file(global_with("0", ""), "", ""));
    EXPECT_EQ(zero.warnings,
              (std::vector<std::string>{"the units flag 0 names no unit and no units name is "
                                        "given; the model is read in inches, the flag's default"}));
    // No global section at all.
    const IgesFile bare = parse_text(card("only a start card", 'S', 1) + "\n");
    // Without global cards the defaults stand: inches and the usual delimiters.
    EXPECT_EQ(bare.global.unit_name, "INCH");
    EXPECT_EQ(iges_metres_per_unit(bare.global), 0.0254);
    EXPECT_EQ(bare.global.record_delimiter, U';');
}

TEST(IgesGlobalSection, ValueErrorsFailTheRead) {
    // The bad number stands in position 1, where a file name belongs, and still fails the read.
    // parse_text would count that failure against the test, so the decoder is called directly.
    const std::string text = iges_file("1H,,1H;,4HPART,1.2.3;", "", "");
    const auto file = decode_iges_text(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), "cannot read `1.2.3`");
}

TEST(IgesFileText, LegacyBytesAreDecodedAgain) {
    // "Müller" in a legacy single-byte code page: not UTF-8. Columns count one per byte.
    const std::string label = "M\xFCller";
    // The label is six bytes here and seven in UTF-8. The count in 6H and the column positions
    // therefore have to be taken in characters once the text is decoded, or the string would lose
    // its last letter.
    const std::string text =
        iges_file("1H,,1H;,6H" + label + ";",
                  testing::directory_entry({"116", "1", "0", "0", "0", "0", "0", "0", "00000000"},
                                           {"116", "0", "0", "1", "0", "", "", label, "0"}, 1),
                  testing::parameter_card("116,1.,2.,3.,6H" + label + ";", 1, 1));
    const IgesFile f = parse_text(text);
    ASSERT_EQ(f.entities.size(), 1u);
    EXPECT_EQ(f.global.product_id, "M\xC3\xBCller");
    EXPECT_EQ(f.entities[0].label, "M\xC3\xBCller");
    ASSERT_EQ(f.entities[0].params().size(), 4u);
    EXPECT_EQ(*f.entities[0].params()[3].string(), "M\xC3\xBCller");
    // One warning covers the file, although the label occurs in three sections.
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_NE(f.warnings[0].find("the file's text is not UTF-8"), std::string::npos);
    // Lookup goes by directory pointer, the sequence of an entry's first card. Sequence 2 is the
    // second card of the same entry and finds nothing.
    EXPECT_EQ(f.find(1), &f.entities[0]);
    EXPECT_EQ(f.find(2), nullptr);
}

}  // namespace
}  // namespace quillmont::iges
