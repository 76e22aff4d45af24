#include "quillmont-iges/value/cards.hpp"

#include <gtest/gtest.h>

#include "quillmont-iges/tests/iges_text.hpp"

namespace quillmont::iges {
namespace {

using testing::card;

TEST(IgesCards, SectionsSequencesAndData) {
    const std::string text = "\n  \n" + card("start", 's', 1) + "\r\n" + card("global", 'G', 1) +
                             "\n" + card("dir", 'D', 12).substr(0, 73) + "00012\n" +
                             card("p", 'P', 1).substr(0, 73) + "12A\r\r\n" +
                             card("t", 'T', 1).substr(0, 73) + "\n";
    const auto cards = split_iges_cards(text);
    ASSERT_TRUE(cards.has_value()) << cards.error();
    ASSERT_EQ(cards->size(), 5u);
    EXPECT_EQ((*cards)[0].section, IgesSection::Start);
    EXPECT_EQ((*cards)[0].data.size(), 72u);
    EXPECT_EQ((*cards)[0].data.substr(0, 6), "start ");
    EXPECT_EQ((*cards)[1].section, IgesSection::Global);
    EXPECT_EQ((*cards)[2].sequence, 12u);
    // Not a number, or blank: the card's position among all cards.
    EXPECT_EQ((*cards)[3].sequence, 4u);
    EXPECT_EQ((*cards)[4].sequence, 5u);
    EXPECT_EQ((*cards)[4].section, IgesSection::Terminate);
}

TEST(IgesCards, ColumnsCountCharacters) {
    std::string data = "\xC3\xA9";  // one character, two bytes
    data += std::string(71, 'x');
    const auto cards = split_iges_cards(data + "S      1\n");
    ASSERT_TRUE(cards.has_value()) << cards.error();
    ASSERT_EQ(cards->size(), 1u);
    EXPECT_EQ((*cards)[0].data, data);
}

TEST(IgesCards, Failures) {
    EXPECT_EQ(split_iges_cards("").error(), "no IGES cards in this file");
    EXPECT_EQ(split_iges_cards("short line\n  \n").error(), "no IGES cards in this file");
    // Short lines before the first card are skipped; after it they fail with their number.
    const std::string text = "header\n" + card("a", 'S', 1) + "\n\nshort\n";
    EXPECT_EQ(split_iges_cards(text).error(), "line 4 is not an IGES card");
    // Column 73 must hold a section letter.
    EXPECT_EQ(split_iges_cards(card("a", 'S', 1) + "\n" + card("b", 'X', 2)).error(),
              "line 2 is not an IGES card");
}

// Files whose records are not cut at line feeds still give their cards, not one start card
// with the whole file in its sequence field.
TEST(IgesCards, CarriageReturnsAndMissingLineEnds) {
    const std::string cards[] = {card("s", 'S', 1), card("g", 'G', 1), card("d", 'D', 1),
                                 card("d", 'D', 2), card("p", 'P', 1), card("t", 'T', 1)};
    std::string cr, none;
    for (const std::string& c : cards) {
        cr += c + "\r";
        none += c;
    }
    for (const std::string& text : {cr, none}) {
        const auto cut = split_iges_cards(text);
        ASSERT_TRUE(cut.has_value()) << cut.error();
        ASSERT_EQ(cut->size(), 6u);
        EXPECT_EQ((*cut)[2].section, IgesSection::Directory);
        EXPECT_EQ((*cut)[3].sequence, 2u);
        EXPECT_EQ((*cut)[5].section, IgesSection::Terminate);
    }
    // A bad record inside the run fails the read instead of being read as a sequence field.
    EXPECT_EQ(split_iges_cards(cards[0] + cards[1] + card("x", 'X', 1)).error(),
              "line 1 is not an IGES card");
}

}  // namespace
}  // namespace quillmont::iges
