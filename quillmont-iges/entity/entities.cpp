/*
 * Turns the directory and parameter cards of an IGES file into a list of entities, each joined to
 * the values of its parameter record. parse_iges_entities first collects the parameter pointers
 * from the directory, because read_records needs them to tell the start of a record from a
 * trailing comment card. read_records then joins parameter cards into records keyed by the
 * sequence of their first card, and a second pass over the directory looks each record up by that
 * key. An unreadable number in a directory field becomes a default, while an odd directory or a
 * record that does not parse fails the whole call.
 */
#include "quillmont-iges/entity/entities.hpp"

#include <charconv>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::iges {

namespace {

// A parameter card holds record text in its first 64 characters and its owner's directory pointer
// in the 8 after them, so the text is cut there to keep the pointer out of the values.
constexpr std::size_t kParameterColumns = 64;
constexpr std::size_t kFieldWidth = 8;

// The characters [first, first + count) of a card's data (which holds 72 characters).
std::string_view char_range(std::string_view data, std::size_t first, std::size_t count) {
    // Columns are counted in characters, not bytes, so a multi-byte character does not shift the
    // fields after it. A start past the end leaves i at data.size(), where substr gives an empty
    // view instead of throwing.
    std::size_t i = 0;
    for (std::size_t k = 0; k < first && i < data.size(); ++k) i += utf8_step(data, i).length;
    std::size_t j = i;
    for (std::size_t k = 0; k < count && j < data.size(); ++k) j += utf8_step(data, j).length;
    return data.substr(i, j - i);
}

// The index counts from 0: field 1 is characters 8 to 15, and field 8 is characters 64 to 71, the
// last on the card.
std::string_view field(std::string_view data, std::size_t index) {
    return char_range(data, index * kFieldWidth, kFieldWidth);
}

// The whole trimmed text must be one number: "12" reads as 12, while "1 2", "12x", a blank field
// and a value too large for T give nullopt.
template <typename T>
std::optional<T> read_number(std::string_view text) {
    text = trim_unicode_space(text);
    // std::from_chars accepts no leading plus, so it is removed here; the check after it keeps
    // "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    } else if (std::is_unsigned_v<T> && !text.empty() && text.front() == '-') {
        return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Two-digit numbers from the first six digits of the status field, 0 to 99 each, so they fit a
// byte.
struct Status {
    std::uint8_t blank = 0;
    std::uint8_t subordinate = 0;
    std::uint8_t use = 0;
};

// Only digits count, right-aligned: blanks are dropped, not read as zeros.
Status read_status(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    // Padding on the left puts the pairs at fixed places: "10100" becomes "00010100", which gives
    // blank 0, subordinate 1 and use 1. The last two digits are not read.
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    const auto pair = [&](std::size_t at) {
        return static_cast<std::uint8_t>((digits[at] - '0') * 10 + (digits[at + 1] - '0'));
    };
    return {pair(0), pair(2), pair(4)};
}

using Records = std::unordered_map<std::uint64_t, IgesParameters>;

tl::expected<void, std::string> store_record(Records& records, std::uint64_t key,
                                             std::string_view text, char32_t parameter_delimiter,
                                             char32_t record_delimiter) {
    auto values = parse_iges_values(text, parameter_delimiter, record_delimiter);
    if (!values) return tl::unexpected(std::move(values.error()));
    // With the type number gone, a record "110,1.,2.;" keeps 1. at position 0 and 2. at position
    // 1. An empty record has nothing to erase and is stored empty.
    if (!values->empty()) values->erase(values->begin());
    records[key] = std::make_shared<const std::vector<IgesValue>>(std::move(*values));
    return {};
}

// `named`: the parameter pointers of the directory entries, which always start a record.
tl::expected<Records, std::string> read_records(std::span<const IgesCard> cards,
                                                const std::unordered_set<std::uint64_t>& named,
                                                char32_t parameter_delimiter,
                                                char32_t record_delimiter) {
    Records records;
    std::string gathered;
    // Sequence of the card that began the open record; it stays fixed while further cards are
    // added, since the directory points at the first card.
    std::uint64_t key = 0;
    // The directory pointer of the record that ended last: a comment after its delimiter may
    // run on over further cards, which carry that same pointer and start no record that an
    // entry names.
    std::string_view ended_owner;
    for (const IgesCard& card : cards) {
        if (card.section != IgesSection::Parameter) continue;
        const std::string_view owner =
            trim_unicode_space(char_range(card.data, kParameterColumns, kFieldWidth));
        if (gathered.empty()) {
            // If a record ends on card 2, card 3 with the same owner is passed over unless a
            // directory entry names 3. Otherwise its comment text would go to the value parser as
            // a record, where an error would fail the file.
            if (!owner.empty() && owner == ended_owner && !named.contains(card.sequence)) continue;
            key = card.sequence;
        }
        const std::string_view columns = char_range(card.data, 0, kParameterColumns);
        // Cards are joined untrimmed and with nothing between them, so a value split across two
        // cards becomes whole again.
        gathered += columns;
        bool ends = false;
        for (std::size_t i = 0; i < columns.size() && !ends;) {
            const Utf8Step step = utf8_step(columns, i);
            ends = step.code_point == record_delimiter;
            i += step.length;
        }
        if (!ends) continue;
        if (auto stored =
                store_record(records, key, gathered, parameter_delimiter, record_delimiter);
            !stored)
            return tl::unexpected(std::move(stored.error()));
        // Empty text marks that no record is open, which lets the next parameter card start one
        // under its own sequence.
        gathered.clear();
        ended_owner = owner;
    }
    // Text left after the last card is a record without a closing delimiter; it is still stored
    // unless it is only blanks.
    if (!trim_unicode_space(gathered).empty()) {
        if (auto stored =
                store_record(records, key, gathered, parameter_delimiter, record_delimiter);
            !stored)
            return tl::unexpected(std::move(stored.error()));
    }
    return records;
}

}  // namespace

tl::expected<std::vector<IgesEntity>, std::string> parse_iges_entities(
    std::span<const IgesCard> cards, char32_t parameter_delimiter, char32_t record_delimiter) {
    std::vector<const IgesCard*> directory;
    for (const IgesCard& card : cards)
        if (card.section == IgesSection::Directory) directory.push_back(&card);
    if (directory.size() % 2 != 0)
        return tl::unexpected(
            fmt::format("the directory has {} cards, which is not a whole number of entries",
                        directory.size()));
    // An unreadable pointer is left out here and becomes 0 in the second pass, so the entry itself
    // is kept.
    std::unordered_set<std::uint64_t> named;
    for (std::size_t k = 0; k < directory.size(); k += 2)
        if (const auto p = read_number<std::uint64_t>(field(directory[k]->data, 1)))
            named.insert(*p);
    auto records = read_records(cards, named, parameter_delimiter, record_delimiter);
    if (!records) return tl::unexpected(std::move(records.error()));

    std::vector<IgesEntity> entities;
    entities.reserve(directory.size() / 2);
    // One entry comes from cards k and k + 1; the even count checked above keeps k + 1 in range.
    for (std::size_t k = 0; k < directory.size(); k += 2) {
        const std::string_view one = directory[k]->data;
        const std::string_view two = directory[k + 1]->data;
        IgesEntity e;
        e.type = read_number<std::uint32_t>(field(one, 0)).value_or(0);
        const std::uint64_t parameter_pointer =
            read_number<std::uint64_t>(field(one, 1)).value_or(0);
        e.level = read_number<std::int64_t>(field(one, 4)).value_or(0);
        // A zero or unreadable pointer leaves the optional empty, so a caller need not test for 0
        // as well.
        if (const auto t = read_number<std::uint64_t>(field(one, 6)); t && *t > 0) e.transform = *t;
        const Status status = read_status(field(one, 8));
        e.blanked = status.blank == 1;
        e.subordinate = status.subordinate;
        e.use = status.use;
        e.sequence = directory[k]->sequence;
        // Colour is read as signed so that a minus sign survives, whereas a negative form fails
        // the unsigned read and becomes 0.
        e.colour = read_number<std::int64_t>(field(two, 2)).value_or(0);
        e.form = read_number<std::uint32_t>(field(two, 4)).value_or(0);
        e.label = std::string(trim_unicode_space(field(two, 7)));
        e.parameter_pointer = parameter_pointer;
        // A pointer that names no record leaves parameters null, which params() turns into an
        // empty span. Entries with the same pointer receive the same vector, not copies.
        if (const auto found = records->find(parameter_pointer); found != records->end())
            e.parameters = found->second;
        entities.push_back(std::move(e));
    }
    return entities;
}

// The views are of string literals, so they stay valid for the whole run. The numbers are written
// out apart from the entity_type constants, so a type added there needs its own case here to get a
// name.
std::string_view iges_entity_type_name(std::uint32_t type) {
    switch (type) {
        case 0:
            return "null";
        case 100:
            return "circular arc";
        case 102:
            return "composite curve";
        case 104:
            return "conic arc";
        case 106:
            return "copious data";
        case 108:
            return "plane";
        case 110:
            return "line";
        case 112:
            return "parametric spline curve";
        case 114:
            return "parametric spline surface";
        case 116:
            return "point";
        case 118:
            return "ruled surface";
        case 120:
            return "surface of revolution";
        case 122:
            return "tabulated cylinder";
        case 124:
            return "transformation matrix";
        case 126:
            return "rational B-spline curve";
        case 128:
            return "rational B-spline surface";
        case 130:
            return "offset curve";
        case 140:
            return "offset surface";
        case 141:
            return "boundary";
        case 142:
            return "curve on a parametric surface";
        case 143:
            return "bounded surface";
        case 144:
            return "trimmed parametric surface";
        case 150:
            return "block";
        case 152:
            return "right angular wedge";
        case 154:
            return "right circular cylinder";
        case 156:
            return "right circular cone frustum";
        case 158:
            return "sphere";
        case 160:
            return "torus";
        case 162:
            return "solid of revolution";
        case 164:
            return "solid of linear extrusion";
        case 168:
            return "ellipsoid";
        case 180:
            return "boolean tree";
        case 184:
            return "solid assembly";
        case 186:
            return "manifold solid B-rep object";
        case 190:
            return "plane surface";
        case 192:
            return "right circular cylindrical surface";
        case 194:
            return "right circular conical surface";
        case 196:
            return "spherical surface";
        case 198:
            return "toroidal surface";
        case 308:
            return "subfigure definition";
        case 314:
            return "colour definition";
        case 402:
            return "associativity instance";
        case 406:
            return "property";
        case 408:
            return "singular subfigure instance";
        case 430:
            return "solid instance";
        case 502:
            return "vertex list";
        case 504:
            return "edge list";
        case 508:
            return "loop";
        case 510:
            return "face";
        case 512:
            return "shell";
        case 514:
            return "manifold solid";
        default:
            return "unknown";
    }
}

}  // namespace quillmont::iges
