/*
 * Checks how directory and parameter cards turn into IgesEntity values. Each test writes card
 * text, cuts it with cut_cards and hands the cards to parse_iges_entities with comma and semicolon
 * as delimiters. read_entities joins both steps for input that must parse; failing input goes
 * through cut_cards alone, so that the error message can be compared. An entry finds its
 * parameters by the sequence number of the card its record starts on, so the pointer given to
 * entity_entry must match the sequence given to parameter_card.
 */
#include "quillmont-iges/entity/entities.hpp"

#include <gtest/gtest.h>

#include "quillmont-iges/tests/iges_text.hpp"

namespace quillmont::iges {
namespace {

using testing::card;
using testing::directory_entry;
using testing::parameter_card;

std::vector<IgesCard> cut_cards(const std::string& text) {
    auto cards = split_iges_cards(text);
    EXPECT_TRUE(cards.has_value()) << cards.error();
    return cards ? *cards : std::vector<IgesCard>{};
}

// A failed parse also comes back as an empty list, so the expectation in here is what fails a test
// that itself expects no entities.
std::vector<IgesEntity> read_entities(const std::string& text) {
    const auto cards = cut_cards(text);
    auto parsed = parse_iges_entities(cards, ',', ';');
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return parsed ? *parsed : std::vector<IgesEntity>{};
}

// Two directory cards with the untested fields fixed; the 3 in the fifth field is the level that
// DirectoryFields expects. A value longer than eight characters would push the fields after it out
// of their columns.
std::string entity_entry(std::string type, std::string pointer, std::string transform,
                         std::string status, std::string colour, std::string form,
                         std::string label, std::uint64_t sequence) {
    std::string one;
    for (const std::string& f : {type, pointer, std::string("0"), std::string("0"),
                                 std::string("3"), std::string("0"), transform, std::string("0")})
        one += fmt::format("{:>8}", f);
    one += status;  // exactly eight columns, as written
    std::string two;
    for (const std::string& f : {type, std::string("0"), colour, std::string("1"), form,
                                 std::string(""), std::string(""), label, std::string("0")})
        two += fmt::format("{:>8}", f);
    return card(one, 'D', sequence) + "\n" + card(two, 'D', sequence + 1) + "\n";
}

// Number fields take a plus sign, but a negative type, one with an inner blank and an empty one
// all read as 0. A transform of 0, blank or below zero means no matrix. None of these fails the
// read.
TEST(IgesEntities, DirectoryFields) {
    const struct {
        std::string type, transform, status;
        std::uint32_t expected_type;
        std::optional<std::uint64_t> expected_transform;
        bool blanked;
        // Both come from digit pairs of the status field, after blanks are dropped and the digits
        // counted from the right. "0001 001" becomes 0001001, or 00 00 10 01, which gives
        // subordinate 0 and use 10.
        std::uint8_t subordinate, use;
    } cases[] = {
        {"126", "0", "00000000", 126, std::nullopt, false, 0, 0},
        {"+126", "", "00010001", 126, std::nullopt, false, 1, 0},
        {"-126", "-5", "       1", 0, std::nullopt, false, 0, 0},
        {"12 6", "7", "0001 001", 0, 7u, false, 0, 10},
        {"", "+7", "01000000", 0, 7u, true, 0, 0},
    };
    std::string text;
    std::uint64_t seq = 1;
    for (const auto& c : cases) {
        text += entity_entry(c.type, "0", c.transform, c.status, "-3", "2", "  NAME  ", seq);
        // An entry takes two cards, so entries start at 1, 3, 5 and so on; the check of 2 * i + 1
        // below relies on it.
        seq += 2;
    }
    const auto parsed = read_entities(text);
    ASSERT_EQ(parsed.size(), std::size(cases));
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const auto& c = cases[i];
        const IgesEntity& e = parsed[i];
        // The cases share one text and one parse, so the trace is what tells which of them a
        // failed check belongs to.
        SCOPED_TRACE(c.type + "/" + c.status);
        EXPECT_EQ(e.type, c.expected_type);
        EXPECT_EQ(e.transform, c.expected_transform);
        EXPECT_EQ(e.blanked, c.blanked);
        EXPECT_EQ(e.subordinate, c.subordinate);
        EXPECT_EQ(e.use, c.use);
        EXPECT_EQ(e.level, 3);
        EXPECT_EQ(e.colour, -3);
        EXPECT_EQ(e.form, 2u);
        EXPECT_EQ(e.label, "NAME");
        EXPECT_EQ(e.sequence, 2 * i + 1);
    }
    EXPECT_EQ(iges_entity_type_name(0), "null");
    EXPECT_EQ(iges_entity_type_name(144), "trimmed parametric surface");
    EXPECT_EQ(iges_entity_type_name(999), "unknown");
}

// Follows records across cards. Card 4 has its semicolon in column 72, outside the data columns,
// so its record goes on to card 5 and gives 1, 2 and 3. Card 8 ends without a delimiter, and the
// read must still succeed.
TEST(IgesEntities, ParameterRecords) {
    const std::string text =
        entity_entry("110", "1", "0", "00000000", "0", "0", "", 1) +
        entity_entry("126", "2", "0", "00000000", "0", "0", "", 3) +  // second card of record 1
        entity_entry("126", "4", "0", "00000000", "0", "0", "", 5) +
        entity_entry("126", "4", "0", "00000000", "0", "0", "", 7) +  // the same record
        entity_entry("116", "9", "0", "00000000", "0", "0", "", 9) +  // no record under 9
        entity_entry("116", "7", "0", "00000000", "0", "0", "", 11) +
        parameter_card("110,0.,0.,", 1, 1) + parameter_card("0.,1.,1.,0.;", 1, 2) +
        parameter_card("126;", 5, 3) +  // ends in 65-72 do not count:
        card(fmt::format("{:<64}{:>8}", "126,1,", ";"), 'P', 4) + "\n" +
        parameter_card("2,3;", 5, 5) + parameter_card("116,5;", 5, 6) +
        parameter_card("116,8;", 5, 7) + parameter_card("116,9;", 5, 7) +
        parameter_card("116,3HA,B", 5, 8);  // no record delimiter before the end
    const auto parsed = read_entities(text);
    ASSERT_EQ(parsed.size(), 6u);
    // The leading 110 is the entity type and no parameter: the seven values on cards 1 and 2 leave
    // six.
    ASSERT_EQ(parsed[0].params().size(), 6u);
    EXPECT_EQ(parsed[0].params()[0].number(), 0.0);
    EXPECT_EQ(parsed[0].params()[3].number(), 1.0);
    // Card 2 lies inside the record that began on card 1, so naming it gives no parameters instead
    // of a record read from its middle.
    EXPECT_TRUE(parsed[1].params().empty());
    ASSERT_EQ(parsed[2].params().size(), 3u);
    EXPECT_EQ(parsed[2].params()[2].number(), 3.0);
    // Entries that name one record share its values.
    EXPECT_EQ(parsed[2].parameters.get(), parsed[3].parameters.get());
    // A pointer to a card that does not exist leaves the entity in the list with no parameters.
    EXPECT_TRUE(parsed[4].params().empty());
    // The later record under one key wins.
    ASSERT_EQ(parsed[5].params().size(), 1u);
    EXPECT_EQ(parsed[5].params()[0].number(), 9.0);
}

// A comment after a record's delimiter may run on over more cards that carry the same
// directory pointer; they start no record, unless an entry names them.
TEST(IgesEntities, CommentsAfterTheDelimiterRunOverCards) {
    // The comments hold delimiters and string counts of their own, such as 3H,;X and 1H;, which
    // must have no effect once the record has ended on card 2.
    const std::string text =
        entity_entry("116", "1", "0", "00000000", "0", "0", "", 1) +
        entity_entry("116", "2", "0", "00000000", "0", "0", "", 3) +
        entity_entry("116", "5", "0", "00000000", "0", "0", "", 5) +
        entity_entry("116", "6", "0", "00000000", "0", "0", "", 7) +
        parameter_card("116,1.,2.,3.,0;one comment", 1, 1) +
        parameter_card("116,4.,5.,6.,0;a comment that goes on 3H,;X", 3, 2) +
        parameter_card("over two more cards, 1H;", 3, 3) + parameter_card("of text", 3, 4) +
        parameter_card("116,7.,8.,9.,0;", 5, 5) +
        // Named by the entry at 7, so read although its pointer is the ended record's.
        parameter_card("116,1.5,0.,0.,0;", 5, 6);
    const auto parsed = read_entities(text);
    ASSERT_EQ(parsed.size(), 4u);
    // Checks the size before the values below are indexed. The 0 before the semicolon counts too:
    // 116,4.,5.,6.,0 gives four parameters.
    for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(parsed[i].params().size(), 4u) << i;
    EXPECT_EQ(parsed[1].params()[0].number(), 4.0);
    EXPECT_EQ(parsed[2].params()[0].number(), 7.0);
    EXPECT_EQ(parsed[3].params()[0].number(), 1.5);
}

TEST(IgesEntities, Failures) {
    // Cards without a directory section are an empty model and no error.
    EXPECT_TRUE(read_entities(card("s", 'S', 1)).empty());
    // One whole entry and a single further card make three directory cards, so the last entry
    // lacks its second half.
    const std::string odd =
        entity_entry("110", "1", "0", "00000000", "0", "0", "", 1) + card("110", 'D', 3) + "\n";
    const auto cards = cut_cards(odd);
    EXPECT_EQ(parse_iges_entities(cards, ',', ';').error(),
              "the directory has 3 cards, which is not a whole number of entries");
    // One unreadable number fails the whole parse, and the message quotes the text as it stood in
    // the record.
    const auto bad = cut_cards(entity_entry("110", "1", "0", "00000000", "0", "0", "", 1) +
                               parameter_card("110,1.0.0;", 1, 1));
    EXPECT_EQ(parse_iges_entities(bad, ',', ';').error(), "cannot read `1.0.0`");
}

}  // namespace
}  // namespace quillmont::iges
