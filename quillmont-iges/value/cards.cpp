/*
 * Cuts text into lines, and lines into cards, recognising a card by the section letter in column
 * 73. split_iges_cards finds the line ends and passes each line to CardCutter, which maps
 * character columns to byte offsets and collects the cards in text order. Lines that are no cards
 * are skipped until the first card is stored; after that such a line fails the whole read, while
 * blank lines pass anywhere.
 */
#include "quillmont-iges/value/cards.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::iges {

namespace {

constexpr std::size_t kSectionColumn = 72;  // 0-based index of column 73
constexpr std::size_t kRecordWidth = 80;

// Accepts either case; an empty result doubles as the test for "not a card".
std::optional<IgesSection> section_of(char32_t c) {
    switch (c) {
        case 'S':
        case 's':
            return IgesSection::Start;
        case 'G':
        case 'g':
            return IgesSection::Global;
        case 'D':
        case 'd':
            return IgesSection::Directory;
        case 'P':
        case 'p':
            return IgesSection::Parameter;
        case 'T':
        case 't':
            return IgesSection::Terminate;
        default:
            return std::nullopt;
    }
}

// Byte offsets of the line's characters (the text is valid UTF-8), with the end appended.
void char_offsets(std::string_view line, std::vector<std::size_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < line.size();) {
        out.push_back(i);
        i += utf8_step(line, i).length;
    }
    out.push_back(line.size());
}

char32_t char_at(std::string_view line, const std::vector<std::size_t>& offsets, std::size_t k) {
    return utf8_step(line, offsets[k]).code_point;
}

// White space around the number is fine, but anything else left over gives no value: "  12 " reads
// as 12, while "1 2", "-3" and a lone "+" are refused.
std::optional<std::uint64_t> read_sequence(std::string_view field) {
    field = trim_unicode_space(field);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
    return value;
}

class CardCutter {
public:
    // One line, already without its line end. Returns false when it is not a card after the
    // first card (the read then fails).
    bool take(std::string_view line) {
        if (trim_unicode_space(line).empty()) return true;
        char_offsets(line, offsets_);
        const std::size_t chars = offsets_.size() - 1;
        // The length test comes first because a line of 72 characters or fewer has no column 73 to
        // look up.
        if (chars <= kSectionColumn || !section_of(char_at(line, offsets_, kSectionColumn)))
            return cards_.empty();
        // Records without line ends: every 80th character further on is a section letter too.
        if (chars > kRecordWidth + kSectionColumn &&
            section_of(char_at(line, offsets_, kRecordWidth + kSectionColumn))) {
            const std::vector<std::size_t> offsets = offsets_;
            for (std::size_t first = 0; first < chars; first += kRecordWidth) {
                // The last record may be short: 155 characters give [0, 80) and [80, 155), and the
                // second still has its letter, at index 152.
                const std::size_t last = std::min(first + kRecordWidth, chars);
                const std::string_view record =
                    line.substr(offsets[first], offsets[last] - offsets[first]);
                if (trim_unicode_space(record).empty()) continue;
                // Fails outright, without asking whether cards_ is empty: the first record's
                // letter was checked above, so a card is already stored by now.
                if (last - first <= kSectionColumn ||
                    !section_of(utf8_step(line, offsets[first + kSectionColumn]).code_point))
                    return false;
                add_card(record, offsets.begin() + static_cast<std::ptrdiff_t>(first));
            }
            return true;
        }
        // A longer line with no section letter in column 153 also lands here as one card, and
        // everything past column 73 is then tried as its sequence number.
        add_card(line, offsets_.begin());
        return true;
    }

    std::vector<IgesCard> cards() && { return std::move(cards_); }
    bool empty() const { return cards_.empty(); }

private:
    // `offsets` points at the record's first character offset within the whole line.
    void add_card(std::string_view record, std::vector<std::size_t>::const_iterator offsets) {
        // Offsets count from the start of the line, but the record starts at 0. For the second
        // record of an ASCII line the base is 80, and 152 becomes 72.
        const std::size_t base = offsets[0];
        const std::size_t data_end = offsets[kSectionColumn] - base;
        const std::size_t sequence_start = offsets[kSectionColumn + 1] - base;
        IgesCard card;
        card.data = std::string(record.substr(0, data_end));
        // Callers must have checked the letter already, since the optional is dereferenced
        // untested.
        card.section = *section_of(utf8_step(record, data_end).code_point);
        // An unreadable or absent number falls back to the card's 1-based position among all
        // cards, not within its section: the third card gets 3.
        card.sequence = read_sequence(record.substr(sequence_start)).value_or(cards_.size() + 1);
        cards_.push_back(std::move(card));
    }

    std::vector<IgesCard> cards_;
    std::vector<std::size_t> offsets_;
};

}  // namespace

tl::expected<std::vector<IgesCard>, std::string> split_iges_cards(std::string_view text) {
    CardCutter cutter;
    std::uint64_t line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = next;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // A carriage return left inside the line ends a line of its own.
        for (;;) {
            const std::size_t cr = line.find('\r');
            // Counts blank and skipped lines and pieces cut at a carriage return too, so the
            // number in the message is a position in the text, not among the cards.
            ++line_number;
            if (!cutter.take(line.substr(0, cr)))
                return tl::unexpected(fmt::format("line {} is not an IGES card", line_number));
            if (cr == std::string_view::npos) break;
            line.remove_prefix(cr + 1);
        }
    }
    // Reached with no cards when the text is empty or holds only blank and skipped lines.
    if (cutter.empty()) return tl::unexpected(std::string("no IGES cards in this file"));
    return std::move(cutter).cards();
}

}  // namespace quillmont::iges
