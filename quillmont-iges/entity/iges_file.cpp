/*
 * Builds an IgesFile from raw bytes or UTF-8 text and converts its unit name to metres.
 * decode_iges_text passes valid UTF-8 straight to parse_iges_file; other bytes are first widened
 * from Latin-1, parsed, and then have their texts decoded again by redecode_texts. Within
 * parse_iges_file the global section must come before the entities, because it sets the delimiters
 * that split the parameter records.
 */
#include "quillmont-iges/entity/iges_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-platform/utf8_step.hpp"
#include "quillmont-step/decode.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::iges {

namespace {

// Card data is joined without separators, so a value that runs over the end of one card continues
// directly in the next.
std::string joined_data(std::span<const IgesCard> cards, IgesSection section) {
    std::string out;
    for (const IgesCard& card : cards)
        if (card.section == section) out += card.data;
    return out;
}

std::string_view trim_end(std::string_view s) {
    while (const std::size_t n = trailing_space_size(s)) s.remove_suffix(n);
    return s;
}

// "1H" and one more character define a delimiter; else the fallback stands.
char32_t take_delimiter(std::string_view& text, char32_t fallback) {
    if (text.size() < 3 || text[0] != '1' || text[1] != 'H') return fallback;
    // The delimiter is taken as a whole character, which may span several bytes, so the view moves
    // on by the step's length.
    const Utf8Step step = utf8_step(text, 2);
    text.remove_prefix(2 + step.length);
    return step.code_point;
}

// Removes at most one delimiter, so a following one still marks an empty parameter.
void skip_one(std::string_view& text, char32_t delimiter) {
    if (text.empty()) return;
    const Utf8Step step = utf8_step(text, 0);
    if (step.code_point == delimiter) text.remove_prefix(step.length);
}

std::optional<std::int64_t> whole_number(const IgesValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v.kind)) return *i;
    if (const auto* r = std::get_if<double>(&v.kind)) {
        // NaN never equals its own truncation, so it is caught before the fraction test. Then 2.0
        // gives 2 and 2.5 gives nullopt.
        if (std::isnan(*r)) return 0;
        if (*r != std::trunc(*r)) return std::nullopt;
        // Casting a double outside the range of int64_t is undefined, so values from 2^63 up,
        // infinity included, are clamped before the cast, and likewise at the negative end.
        if (*r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (*r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*r);
    }
    return std::nullopt;
}

// Positions count from after the two delimiters: 11 is the units flag and 12 the units name. A
// non-empty name wins over the flag; without one, flag 2 gives "MM". A missing flag, or one that
// is not a whole number, gives "INCH".
std::string unit_name(const std::vector<IgesValue>& values) {
    if (values.size() < 12) return "INCH";
    if (values.size() >= 13)
        if (const std::string* name = values[12].string(); name && !name->empty()) return *name;
    const std::optional<std::int64_t> flag = whole_number(values[11]);
    if (!flag) return "INCH";
    static constexpr const char* kNames[] = {"INCH", "MM",  "",   "FT", "MI", "M",
                                             "KM",   "MIL", "UM", "CM", "UIN"};
    // A flag that names no unit, with no name beside it, falls back to the flag's default.
    return *flag >= 1 && *flag <= 11 ? kNames[*flag - 1] : "INCH";
}

// The sentence for a units flag outside 1 to 11 that the units name does not stand in for.
std::optional<std::string> unit_warning(const std::vector<IgesValue>& values) {
    // These tests follow the order of those in unit_name and must change with them, or the warning
    // would not match the unit chosen. Flag 12 without a name warns; a missing flag does not.
    if (values.size() < 12) return std::nullopt;
    if (values.size() >= 13)
        if (const std::string* name = values[12].string(); name && !name->empty())
            return std::nullopt;
    const std::optional<std::int64_t> flag = whole_number(values[11]);
    if (!flag || (*flag >= 1 && *flag <= 11)) return std::nullopt;
    return fmt::format(
        "the units flag {} names no unit and no units name is given; the model is read in "
        "inches, the flag's default",
        *flag);
}

IgesGlobal read_global(const std::vector<IgesValue>& values, char32_t parameter, char32_t record) {
    IgesGlobal g;
    g.parameter_delimiter = parameter;
    g.record_delimiter = record;
    // A position past the end, or one that holds no string, reads as empty text, so a short global
    // section is accepted.
    const auto text = [&](std::size_t at) {
        const std::string* s = at < values.size() ? values[at].string() : nullptr;
        return s ? *s : std::string();
    };
    g.product_id = text(0);
    g.file_name = text(1);
    g.native_system_id = text(2);
    g.preprocessor_version = text(3);
    g.unit_name = unit_name(values);
    g.author = text(18);
    g.organization = text(19);
    if (values.size() > 17 && values[17].is_number()) g.maximum_coordinate = values[17].number();
    if (values.size() > 20) g.version = whole_number(values[20]).value_or(0);
    return g;
}

// Each character (all at most U+00FF here) back to its one byte.
std::string latin1_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        // For example, U+00E9 takes two bytes in UTF-8 and goes back to the single byte 0xE9.
        out.push_back(static_cast<char>(step.code_point & 0xFF));
        i += step.length;
    }
    return out;
}

void redecode_texts(IgesFile& file) {
    IgesGlobal& g = file.global;
    // One encoding is chosen for the whole file, so every text is fed to the detector before the
    // first one is changed.
    step::TextDetector detector = step::text_detector_new();
    const auto feed = [&](const std::string& text) {
        step::text_detector_feed(detector, latin1_bytes(text));
    };
    feed(file.start_text);
    for (const std::string* t : {&g.product_id, &g.file_name, &g.native_system_id,
                                 &g.preprocessor_version, &g.unit_name, &g.author, &g.organization})
        feed(*t);
    for (const IgesEntity& e : file.entities) {
        feed(e.label);
        for (const IgesValue& v : e.params())
            if (const std::string* s = v.string()) feed(*s);
    }
    const step::Encoding encoding = step::text_detector_finish(std::move(detector));
    const auto redo = [&](std::string& text) { text = step::redecode_latin1_text(encoding, text); };
    redo(file.start_text);
    for (std::string* t : {&g.product_id, &g.file_name, &g.native_system_id,
                           &g.preprocessor_version, &g.unit_name, &g.author, &g.organization})
        redo(*t);
    // A record shared by several entries is decoded once and stays shared.
    std::map<const std::vector<IgesValue>*, IgesParameters> done;
    for (IgesEntity& e : file.entities) {
        redo(e.label);
        if (!e.parameters) continue;
        // Indexing by the original vector's address gives a null pointer on the first visit, and
        // only then is the record copied. The copy is needed because the shared values are const.
        IgesParameters& decoded = done[e.parameters.get()];
        if (!decoded) {
            auto values = std::make_shared<std::vector<IgesValue>>(*e.parameters);
            for (IgesValue& v : *values)
                if (auto* s = std::get_if<std::string>(&v.kind)) redo(*s);
            decoded = std::move(values);
        }
        e.parameters = decoded;
    }
    file.warnings.push_back(step::not_utf8_warning(encoding));
}

}  // namespace

tl::expected<IgesFile, std::string> parse_iges_file(std::string_view text) {
    auto cards = split_iges_cards(text);
    if (!cards) return tl::unexpected(std::move(cards.error()));
    IgesFile file;
    file.start_text = std::string(trim_end(joined_data(*cards, IgesSection::Start)));
    const std::string global_text = joined_data(*cards, IgesSection::Global);
    // A blank global section keeps the IgesGlobal defaults: comma, semicolon and INCH.
    if (!trim_unicode_space(global_text).empty()) {
        std::string_view rest = global_text;
        // With "1H,,1H;,4HPART" the first call takes the comma, skip_one drops the separator, the
        // second takes the semicolon and another skip leaves "4HPART" as value 0. With ",,4HPART"
        // both fallbacks stand and the two skips reach the same place.
        const char32_t parameter = take_delimiter(rest, ',');
        skip_one(rest, parameter);
        const char32_t record = take_delimiter(rest, ';');
        skip_one(rest, parameter);
        auto values = parse_iges_values(rest, parameter, record);
        if (!values) return tl::unexpected(std::move(values.error()));
        file.global = read_global(*values, parameter, record);
        if (auto warning = unit_warning(*values)) file.warnings.push_back(std::move(*warning));
    }
    auto entities =
        parse_iges_entities(*cards, file.global.parameter_delimiter, file.global.record_delimiter);
    if (!entities) return tl::unexpected(std::move(entities.error()));
    file.entities = std::move(*entities);
    file.pointers.reserve(file.entities.size());
    // The map stores positions, so the entities must not be reordered afterwards. If two entries
    // had one sequence number, the later would win.
    for (std::size_t i = 0; i < file.entities.size(); ++i)
        file.pointers[file.entities[i].sequence] = i;
    return file;
}

tl::expected<IgesFile, std::string> decode_iges_text(std::span<const std::uint8_t> bytes) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(raw)) return parse_iges_file(raw);
    // Latin-1 turns each byte into exactly one character, so the fixed columns, counted in
    // characters, still fall where they do in the file.
    auto file = parse_iges_file(step::latin1_to_utf8(raw));
    if (file) redecode_texts(*file);
    return file;
}

// The name is trimmed, put into ASCII upper case and matched whole, so " mm " gives 0.001 and
// "MIL" is not taken for "MI".
double iges_metres_per_unit(const IgesGlobal& global) {
    std::string name(trim_unicode_space(global.unit_name));
    if (name.empty()) return 1.0;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const std::pair<const char*, double> kUnits[] = {
        {"IN", 0.0254},   {"INCH", 0.0254},  {"INCHES", 0.0254}, {"MM", 0.001},
        {"FT", 0.3048},   {"FEET", 0.3048},  {"MI", 1609.344},   {"MILES", 1609.344},
        {"KM", 1000.0},   {"UM", 1e-6},      {"MICRONS", 1e-6},  {"CM", 0.01},
        {"MIL", 2.54e-5}, {"MILS", 2.54e-5}, {"UIN", 2.54e-8}};
    for (const auto& [unit, metres] : kUnits)
        if (name == unit) return metres;
    // "M" is not in the table and gets its factor of 1 here, as does a name that is not
    // recognised.
    return 1.0;
}

}  // namespace quillmont::iges
