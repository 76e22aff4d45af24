/*
 * Checks the text scanner layer by layer: words, tokens, numbers, the file header with its
 * records, and the field readers that walk one record. The `scan_all`, `header_of` and `record_of`
 * helpers chain the earlier steps, so a fault in word splitting also shows up in the later tests.
 * Texts are short literals, and expected errors are compared as whole messages with their line
 * number, which pins both the wording and the line count. Records and words look back into the
 * scanned text, so the helpers take care that text and words outlive the call.
 */
#include "quillmont-acis/scan/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillmont::acis;

// Every token of `text` read as one record's body, or the first error.
struct Scanned {
    std::vector<std::string> tokens;
    std::string error;
};

// `next` starts one word ahead and the scanner moves it further when a counted text covers several
// words: in `@5 a b c d` the first token takes four words and the next one starts at `d`. Scanning
// stops at the first error.
Scanned scan_all(std::string_view text, bool count_in_chars = false) {
    Scanned out;
    const auto words = split_sat_words(text);
    for (std::size_t i = 0; i < words.size();) {
        std::size_t next = i + 1;
        auto token = scan_sat_token(words, i, next, text, count_in_chars);
        if (!token) {
            out.error = token.error();
            return out;
        }
        out.tokens.push_back(sat_token_diagnostic(*token));
        i = next;
    }
    return out;
}

TEST(SatWords, WhitespaceAndLines) {
    const auto words = split_sat_words("a\vb c\td\fe\rf\n\n\rg");
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[0].text, "a\vb");
    EXPECT_EQ(words[5].text, "g");
    EXPECT_EQ(words[5].line, 3u);
    EXPECT_EQ(words[1].offset, 4u);
}

// The limits of references and counted texts. The lowest signed 64-bit value still reads, and a
// number past that range is an error rather than a wrapped value. A count that ends inside a word
// drops the rest of it: `@2 abcd efg` gives `ab` and then `efg`, with no token for `cd`. An `@`
// not followed by plain digits stays an ordinary word.
TEST(SatTokens, Table) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
        const char* error;
    };
    const Case cases[] = {
        {"$-1 $-0 $+7", {"Ref(-1)", "Ref(0)", "Ref(7)"}, ""},
        {"$", {}, "line 1: `$` is not a record reference"},
        {"$-", {}, "line 1: `$-` is not a record reference"},
        {"$x", {}, "line 1: `$x` is not a record reference"},
        {"$99999999999999999999", {}, "line 1: `$99999999999999999999` is not a record reference"},
        {"$-9223372036854775808", {"Ref(-9223372036854775808)"}, ""},
        {"@5 a b c d", {"Text(\"a b c\")", "Word(\"d\")"}, ""},
        {"@2 abcd efg", {"Text(\"ab\")", "Word(\"efg\")"}, ""},
        {"@0 x", {"Text(\"\")", "Word(\"x\")"}, ""},
        {"@0", {}, "line 1: the file ends inside a 0-character string"},
        {"\n@9 abc", {}, "line 2: the file ends inside a 9-character string"},
        {"@x @-5 @ @+ {x { }",
         {"Word(\"@x\")", "Word(\"@-5\")", "Word(\"@\")", "Word(\"@+\")", "Word(\"{x\")", "Open",
          "Close"},
         ""},
        {"@3 a\"\\", {"Text(\"a\\\"\\\\\")"}, ""},
    };
    for (const auto& c : cases) {
        const auto got = scan_all(c.text);
        EXPECT_EQ(got.error, c.error) << c.text;
        // Tokens read before an error are not compared, so the failing rows leave their list
        // empty.
        if (!*c.error) {
            EXPECT_EQ(got.tokens, c.tokens) << c.text;
        }
    }
}

TEST(SatTokens, CountedTextsAndCharacters) {
    // Bytes: a count ending inside a two-byte character takes all of it.
    auto bytes = take_counted_text("x\xC3\xA9y", 0, 2, false);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->text, "x\xC3\xA9");
    // Counting characters, 2 covers four bytes here and stops before `z`.
    auto chars = take_counted_text("\xC3\xA9\xC3\xA9z", 0, 2, true);
    ASSERT_TRUE(chars);
    EXPECT_EQ(chars->text, "\xC3\xA9\xC3\xA9");
    // A count larger than what is left fails; it is not cut down to the two characters present.
    EXPECT_FALSE(take_counted_text("ab", 0, 3, true));
    EXPECT_FALSE(take_counted_text("\xC3\xA9", 1, 0, false));  // inside a character
}

TEST(SatNumbers, Forms) {
    EXPECT_EQ(parse_sat_number("1.5e3"), 1500.0);
    EXPECT_EQ(parse_sat_number("-.5"), -0.5);
    EXPECT_EQ(parse_sat_number("+2"), 2.0);
    EXPECT_TRUE(std::isinf(*parse_sat_number("-INF")));
    EXPECT_TRUE(std::isnan(*parse_sat_number("NaN")));
    // Out-of-range magnitudes are values, not failures: too large reads as infinity and too small
    // as zero.
    EXPECT_TRUE(std::isinf(*parse_sat_number("1e999")));
    EXPECT_EQ(parse_sat_number("1e-999"), 0.0);
    // The whole word has to be a plain decimal. Forms that C's `strtod` would take in full or in
    // part, such as `0x10`, `nan(1)` and `1x`, must be refused.
    for (const char* bad : {"", "+", "1x", "--1", "+-1", "nan(1)", "0x10", "F"})
        EXPECT_FALSE(parse_sat_number(bad)) << bad;
}

const char* const kHead = "700 0 1 0\n4 prod 8 ACIS 7.0 5 today\n1 9.9999999999999995e-07 1e-10\n";

// The words are static so that they live on after the return. The next call replaces them, so
// finish with one header before asking for another.
tl::expected<SatHeader, std::string> header_of(std::string_view text) {
    static std::vector<SatWord> words;
    words = split_sat_words(text);
    return parse_sat_header(text, words, false);
}

// A record without a number takes its position, 0 for the first, while `-5` in front of a name
// sets the number to 5. Neither the name, that number nor the closing `#` counts as a token.
// Reading stops at the end marker: the `$$` behind it would otherwise be a bad reference.
TEST(SatHeader, Values) {
    const std::string text =
        std::string(kHead) +
        "body $-1 -1 $-1 $1 $-1 $-1 #\n-5 lump $-1 $-1 $-1 $0 #\nEnd-of-ACIS-data $$ junk";
    const auto h = header_of(text);
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->version, 700u);
    EXPECT_EQ(h->product, "prod");
    EXPECT_EQ(h->acis_version, "ACIS 7.0");
    EXPECT_EQ(h->date, "today");
    EXPECT_EQ(h->unit_scale, 1.0);
    EXPECT_EQ(h->normal_tolerance, 1e-10);
    ASSERT_EQ(h->records.size(), 2u);
    EXPECT_EQ(h->records[0].name, "body");
    EXPECT_EQ(h->records[0].number, 0u);
    EXPECT_EQ(h->records[1].number, 5u);
    EXPECT_EQ(h->records[1].line, 5u);
    EXPECT_EQ(h->records[1].tokens.size(), 4u);
}

TEST(SatHeader, TolerancesOnLineTwoAndLeadText) {
    const auto h = header_of(
        "+400 0 1 0\r\n3 a b 1 x 2 \xC3\xA9t 25.4 1e-6 1e-10\r\n\r\nT @3 abc -2 x F# @3 a#b #\n");
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->version, 400u);
    EXPECT_EQ(h->product, "a b");
    EXPECT_EQ(h->date, "\xC3\xA9t");  // the length counts characters
    EXPECT_EQ(h->unit_scale, 25.4);
    EXPECT_EQ(h->lead_text, "abc");
    ASSERT_EQ(h->records.size(), 1u);
    EXPECT_EQ(h->records[0].number, 2u);
    EXPECT_EQ(h->records[0].line, 4u);
    EXPECT_EQ(h->records[0].tokens.size(), 2u);  // F# and the text
}

TEST(SatHeader, CountsMarkedWithAt) {
    // Later writers put `@` before every count, the header's included.
    const auto h = header_of(
        "700 0 1 0\n@4 prod @12 ACIS 32.0 NT @5 to da\n1 1e-06 1e-10\n"
        "attrib $-1 -1 @5 grid  1 @3 tri 1 #\n");
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(h->product, "prod");
    EXPECT_EQ(h->acis_version, "ACIS 32.0 NT");
    EXPECT_EQ(h->date, "to da");
    EXPECT_EQ(h->unit_scale, 1.0);
    ASSERT_EQ(h->records.size(), 1u);
    // The count of 5 takes in one of the two spaces after `grid`, and the `1` behind it is still a
    // token of its own: two numbers or references, then text, number, text, number.
    EXPECT_EQ(h->records[0].tokens.size(), 6u);
}

TEST(SatHeader, Errors) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "line 1: the file is empty"},
        {"\n", "line 2: the file ends before the product line"},
        {"hello", "line 2: the file ends before the product line"},
        {"700\n1 a 1 b 1 c\n", "line 3: the file ends before the tolerance line"},
        {"-700\nx\ny\n", "line 1: no record version number, so this is not a SAT file"},
        {"4294967296\nx\ny\n", "line 1: no record version number, so this is not a SAT file"},
        {"700\n@9 abc\ny\n", "line 2: the product name is shorter than the 9 characters it claims"},
        {"700\n@x abc\ny\n", "line 2: `@x` is not a length, reading the product name"},
        {"700\n@ abc\ny\n", "line 2: `@` is not a length, reading the product name"},
        {"700\n1 a 1 b\ny\n", "line 2: no the date"},
        {"700\n1 a 1 b 9 c\ny\n", "line 2: the date is shorter than the 9 characters it claims"},
        {"700\n1 a 1 b 1 c 1 2\n1 abc 1e-10\n", "line 3: no absolute tolerance"},
        {"700\n1 a 1 b 1 c\n1 1 1\n-4", "line 4: the file ends where an entity name was expected"},
        {"700\n1 a 1 b 1 c\n1 1 1\nbody $1\n",
         "line 4: the record `body` is not terminated by a `#`"},
    };
    for (const auto& c : cases) {
        const auto h = header_of(c.text);
        ASSERT_FALSE(h) << c.text;
        EXPECT_EQ(h.error(), c.error) << c.text;
    }
    EXPECT_TRUE(header_of("700\n1 a 1 b 1 c 1 2 3\n\n"));  // an empty third line is fine
}

// One record "name tokens #" after a version-700 header.
SatRecord record_of(std::string& keep, std::string_view body) {
    // The caller owns the text, so it is still there when the returned record is read. The next
    // call with the same string overwrites it.
    keep = std::string(kHead) + std::string(body) + " #\n";
    auto h = header_of(keep);
    EXPECT_TRUE(h) << h.error();
    return h->records.at(0);
}

// The reads run in order on one reader, and a failed read still steps past its token: after `$3`
// is refused as a number, the next read gets `$-1`, the null reference. Adding or removing a read
// shifts all those after it.
TEST(SatFields, ReadersAndMessages) {
    std::string keep;
    const SatRecord rec = record_of(keep, "thing $3 $-1 1.5 2 3 4 reversed 4   abcd x F 9 I zzz");
    SatRecordReader r(rec);
    EXPECT_EQ(r.read_number_field("its value").error(),
              "line 4: `thing`'s its value is Ref(3), not a number");
    EXPECT_EQ(r.read_pointer_field("its edge").value(), std::nullopt);
    EXPECT_EQ(r.read_pointer_field("its edge").error(),
              "line 4: `thing`'s its edge is Word(\"1.5\"), not a reference");
    EXPECT_EQ(r.read_point_field("its position").value(), (std::array<double, 3>{2, 3, 4}));
    EXPECT_EQ(r.read_sense_field("its sense").value(), true);
    // The text starts one byte behind the count, so it keeps the other two spaces.
    EXPECT_EQ(r.read_text_field("its text").value(), "  ab");
    EXPECT_EQ(r.read_text_field("its text").error(),
              "line 4: `thing`'s its text is Word(\"x\"), not a counted string");
    // An interval is two bounds, where `F` brings a number and `I` stands alone, so `F 9 I` takes
    // three tokens.
    ASSERT_TRUE(r.skip_interval_field());
    const SatToken* rest = r.peek();
    ASSERT_TRUE(rest);
    EXPECT_EQ(sat_token_diagnostic(*rest), "Word(\"zzz\")");
    // `zzz` is not a number, so nothing is skipped and one token remains.
    r.skip_optional_number();
    EXPECT_EQ(r.remaining(), 1u);
    ASSERT_TRUE(r.skip_field("x"));
    EXPECT_EQ(r.skip_field("its curve").error(),
              "line 4: `thing` ends where its curve was expected");

    // Five bytes do follow the count in the file, but the last of them is the closing `#`. A text
    // may not reach beyond its own record.
    const SatRecord past = record_of(keep, "thing 5 a b");
    SatRecordReader p(past);
    EXPECT_EQ(p.read_text_field("its text").error(),
              "line 4: `thing`'s its text of 5 runs past the record");
    const SatRecord cut = record_of(keep, "thing F");
    SatRecordReader f(cut);
    EXPECT_EQ(f.skip_interval_field().error(), "line 4: `thing` ends where its value was expected");
}

}  // namespace
