/*
 * Turns the bytes of a SAT file into a SatModel, whose tables are indexed by record number.
 * decode_sat_text settles the character encoding and hands the text to parse_sat_model, which
 * reads the header, sizes the tables by the largest record number and reads the spline blobs ahead
 * of the record loop. Each record then fills its slot in either the entity or the geometry table.
 * For text that is not UTF-8, names and texts are decoded a second time once the model stands. The
 * first error ends the parse, while spline forms that cannot be read only add a warning.
 */
#include "quillmont-acis/model/model.hpp"

#include "quillmont-acis/scan/header.hpp"
#include "quillmont-acis/sweep/blob_scan.hpp"
#include "quillmont-step/decode.hpp"
#include "quillmont/utf8.hpp"

#include <fmt/format.h>

#include <limits>
#include <new>

namespace quillmont::acis {

tl::expected<SatModel, std::string> parse_sat_model(std::string_view text, bool count_in_chars) {
    const std::vector<SatWord> words = split_sat_words(text);
    auto header = parse_sat_header(text, words, count_in_chars);
    if (!header) return tl::unexpected(std::move(header.error()));

    std::uint64_t n = 0;
    std::uint64_t largest_line = 0;
    // n becomes the largest record number plus one, and largest_line the line to blame if that is
    // too many. A number at the 64-bit maximum stays as it is, since adding one would wrap to 0
    // and hide it from the limits below.
    for (const SatRecord& record : header->records) {
        const std::uint64_t size = record.number == std::numeric_limits<std::uint64_t>::max()
                                       ? record.number
                                       : record.number + 1;
        if (size >= n) {
            n = size;
            largest_line = record.line;
        }
    }
    // Record numbers come from the file, and explicit ones may leave gaps: the tables may hold
    // at most 64 slots a word, and their bytes at most 64 a byte of text plus a megabyte, so a
    // small file with one huge number fails here instead of asking for gigabytes.
    const std::uint64_t words_count = words.size();
    // The last 1 is the record's byte in `seen`, which grows with the tables.
    constexpr std::uint64_t slot_bytes =
        sizeof(std::optional<SatEntity>) + sizeof(SatGeometry) + sizeof(SatPointer) + 1;
    const std::uint64_t budget_slots =
        (64 * static_cast<std::uint64_t>(text.size()) + (1u << 20)) / slot_bytes;
    // Tests n > 64 * words_count without a product that could overflow. With 10 words, n = 640
    // passes (640 / 64 is 10, remainder 0) and n = 641 is refused (remainder 1).
    const bool too_many_for_words = n / 64 > words_count || (n / 64 == words_count && n % 64 > 0);
    if (too_many_for_words || n > budget_slots) {
        return tl::unexpected(
            fmt::format("line {}: a record numbered {} cannot exist in a file with only {} tokens",
                        largest_line, n - 1, words_count));
    }

    SatModel model;
    std::vector<unsigned char> seen;
    try {
        model.entities.resize(static_cast<std::size_t>(n));
        model.geometry.resize(static_cast<std::size_t>(n));
        model.attribute_links.resize(static_cast<std::size_t>(n));
        seen.resize(static_cast<std::size_t>(n), 0);
    } catch (const std::exception&) {
        // The limits above bound the request but do not promise the memory, so a failed resize
        // becomes an ordinary error too.
        return tl::unexpected(
            fmt::format("line {}: a record numbered {} would need a table of {} entries, too "
                        "large to allocate",
                        largest_line, n - 1, n));
    }

    // Law curves and sweeps sample their laws; together they may spend a fixed amount of work
    // plus an amount in proportion to the file's size.
    const std::uint64_t law_budget = 50'000'000 + 1000 * static_cast<std::uint64_t>(text.size());
    // This pass needs all records at once and must come before the loop below, because
    // read_sat_geometry looks into the finished blobs.
    auto blobs = read_sat_spline_blob(header->records, law_budget);
    if (!blobs) return tl::unexpected(std::move(blobs.error()));
    // Unread forms are gathered into one warning: counts of 3 and 1 for two forms give a total of
    // 4 and a list of both.
    if (!blobs->census.empty()) {
        std::uint64_t total = 0;
        std::string forms;
        for (const auto& [form, count] : blobs->census) {
            total += count;
            if (!forms.empty()) forms += ", ";
            forms += fmt::format("`{}` ×{}", form, count);
        }
        model.warnings.push_back(
            fmt::format("{} spline blobs are of forms this reader does not read ({}); faces on "
                        "them are skipped and edges along them drawn as chords",
                        total, forms));
    }

    for (const SatRecord& record : header->records) {
        // r is below n here: the one number for which n is not a step larger, the 64-bit maximum,
        // was refused by the slot budget.
        const auto r = static_cast<std::size_t>(record.number);
        // Two records can meet in one slot when an explicit number equals another record's number
        // or position. Refusing the second keeps it from overwriting the first.
        if (seen[r])
            return tl::unexpected(
                fmt::format("line {}: record {} is defined twice", record.line, r));
        seen[r] = 1;
        if (!record.tokens.empty()) {
            // A record whose first token is a reference links to its attributes through it. A
            // negative reference leaves the link absent.
            if (const auto* ref = std::get_if<SatToken::Ref>(&record.tokens.front().kind);
                ref && ref->value >= 0) {
                model.attribute_links[r] = static_cast<std::uint64_t>(ref->value);
            }
        }
        auto entity = read_sat_entity(record, header->version);
        if (!entity) return tl::unexpected(std::move(entity.error()));
        // An empty result without an error means the record is no entity, and only then is it
        // tried as geometry. A slot therefore holds an entity or geometry, not both.
        if (*entity) {
            model.entities[r] = std::move(**entity);
            continue;
        }
        SatRecordReader reader(record);
        auto geometry = read_sat_geometry(reader, header->version, *blobs);
        if (!geometry) return tl::unexpected(std::move(geometry.error()));
        model.geometry[r] = std::move(*geometry);
    }

    model.version = header->version;
    model.product = std::move(header->product);
    model.acis_version = std::move(header->acis_version);
    model.date = std::move(header->date);
    model.lead_text = std::move(header->lead_text);
    model.unit_scale = header->unit_scale;
    model.absolute_tolerance = header->absolute_tolerance;
    model.normal_tolerance = header->normal_tolerance;
    return model;
}

// Null from either lookup, for an absent pointer or a record of another kind, gives no point.
// unit_scale is not applied here.
std::optional<Vec3> sat_vertex_point(const SatModel& model, SatPointer vertex) {
    const auto* v = sat_entity_at<SatEntity::Vertex>(model, vertex);
    const auto* p = v ? sat_entity_at<SatEntity::Point>(model, v->point) : nullptr;
    if (!p) return std::nullopt;
    return Vec3{p->position[0], p->position[1], p->position[2]};
}

tl::expected<SatModel, std::string> decode_sat_text(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (is_valid_utf8(bytes)) return parse_sat_model(bytes, false);

    // Each byte from 0x80 up becomes two bytes, so the file's text lengths no longer match byte
    // lengths. Hence the `true`: a length of 4 for `café` must take 4 characters, which are now 5
    // bytes.
    const std::string text = step::latin1_to_utf8(bytes);
    auto model = parse_sat_model(text, true);
    if (!model) return model;

    // These pointers reach into the model's own strings, so the entity table must not be resized
    // until the last of them is rewritten.
    std::vector<std::string*> texts{&model->product, &model->date};
    for (auto& slot : model->entities) {
        auto* attribute = slot ? std::get_if<SatEntity::Attribute>(&slot->kind) : nullptr;
        if (!attribute) continue;
        auto& value = attribute->value.kind;
        if (auto* name = std::get_if<SatAttributeValue::Name>(&value)) texts.push_back(&name->text);
        if (auto* id = std::get_if<SatAttributeValue::Id>(&value)) texts.push_back(&id->text);
        if (auto* named = std::get_if<SatAttributeValue::Named>(&value)) {
            texts.push_back(&named->name);
            if (auto* s = std::get_if<std::string>(&named->value)) texts.push_back(s);
        }
    }
    auto detector = step::text_detector_new();
    for (const std::string* t : texts) {
        // The characters go back to the bytes they were read from.
        std::string raw;
        // Latin-1 characters above 0x7F sit in two bytes of UTF-8: C3 A9 gives (3 << 6) | 0x29,
        // which is the byte E9 again.
        for (std::size_t i = 0; i < t->size();) {
            const auto c = static_cast<unsigned char>((*t)[i]);
            if (c < 0x80) {
                raw += static_cast<char>(c);
                ++i;
            } else if ((c & 0xE0) == 0xC0 && i + 1 < t->size()) {
                raw += static_cast<char>(((c & 0x1F) << 6) |
                                         (static_cast<unsigned char>((*t)[i + 1]) & 0x3F));
                i += 2;
            } else {
                raw += static_cast<char>(c);
                ++i;
            }
        }
        step::text_detector_feed(detector, raw);
    }
    // One encoding is chosen from all the texts together, as a single short name holds too little
    // evidence. The same choice then rewrites each of them.
    const auto encoding = step::text_detector_finish(std::move(detector));
    for (std::string* t : texts) *t = step::redecode_latin1_text(encoding, *t);
    model->warnings.push_back(step::not_utf8_warning(encoding));
    return model;
}

}  // namespace quillmont::acis
