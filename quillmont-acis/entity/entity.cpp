/*
 * Turns one tokenised record into a typed entity, reading its fields in file order through a
 * cursor. The last part of the record's name picks a topology layout, and failing that the first
 * part may pick an attribute. The version decides how long the common head is and how attribute
 * text is found. The first field that cannot be read ends the record with an error text. Pointers
 * are kept as record numbers without being checked, so code that follows them, such as
 * collect_face_chain, must do the checking.
 */
#include "quillmont-acis/entity/entity.hpp"

#include "quillmont/scene/scene.hpp"

#include <fmt/format.h>

#include "quillmont-acis/scan/try.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

namespace quillmont::acis {

namespace {

template <typename T>
using Result = tl::expected<T, std::string>;

// "tedge-edge" gives "edge", so tolerant and plain records share one branch; a name without a dash
// comes back whole. The result is a view into `name` and must not outlive it.
std::string_view last_component(std::string_view name) {
    const std::size_t dash = name.rfind('-');
    return dash == std::string_view::npos ? name : name.substr(dash + 1);
}

// Returns from the enclosing function on error and drops the value on success, so it suits fields
// that are only stepped over.
#define SAT_DO(expr) \
    if (auto done_ = (expr); !done_) return tl::unexpected(std::move(done_.error()))

// Wraps an entity as a filled optional inside a success. An empty optional means the record is no
// entity, and an error means it is one that could not be read.
Result<std::optional<SatEntity>> entity(SatEntity e) {
    return std::optional<SatEntity>(std::move(e));
}

Result<SatAttributeValue> read_attribute_value(SatRecordReader& r, SatAttributeKind kind,
                                               std::uint32_t version) {
    const SatRecord& record = r.record();
    switch (kind) {
        case SatAttributeKind::RgbColor: {
            // Counted from the cursor, so tokens of the head cannot be taken for colours, and the
            // subtraction below cannot drop under zero.
            if (r.remaining() < 3) {
                return tl::unexpected(
                    fmt::format("line {}: `{}` ends before its three colour channels", record.line,
                                record.name));
            }
            // The channels are the record's last three tokens, whatever stands before them.
            r.set_cursor(record.tokens.size() - 3);
            SAT_TRY(red, r.read_number_field("its red channel"));
            SAT_TRY(green, r.read_number_field("its green channel"));
            SAT_TRY(blue, r.read_number_field("its blue channel"));
            return SatAttributeValue{SatAttributeValue::Colour{
                static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue)}};
        }
        case SatAttributeKind::IdAttrib: {
            SAT_TRY(text, read_attribute_text(r, version));
            return SatAttributeValue{SatAttributeValue::Id{std::move(text)}};
        }
        case SatAttributeKind::NameAttrib: {
            SAT_TRY(text, read_attribute_text(r, version));
            return SatAttributeValue{SatAttributeValue::Name{std::move(text)}};
        }
        // The two names share one layout, a name text followed by a value text, and give the same
        // kind of value.
        case SatAttributeKind::StringAttrib:
        case SatAttributeKind::NamedStringAttribute: {
            SAT_TRY(name, read_attribute_text(r, version));
            SAT_TRY(value, r.read_text_field("its value"));
            return SatAttributeValue{SatAttributeValue::Named{std::move(name), std::move(value)}};
        }
        case SatAttributeKind::IntegerAttrib:
        case SatAttributeKind::NamedIntAttribute: {
            SAT_TRY(name, read_attribute_text(r, version));
            SAT_TRY(value, r.read_number_field("its value"));
            // An infinity equals its own truncation, so it has to be tested apart. 3.0 passes and
            // 3.5 is an error.
            if (!std::isfinite(value) || value != std::trunc(value)) {
                return tl::unexpected(fmt::format("line {}: `{}`'s value {} is not a whole number",
                                                  record.line, record.name,
                                                  plain_decimal_text(value)));
            }
            constexpr double limit = 9223372036854775808.0;  // 2^63
            // Casting a floating value outside the target's range is undefined, so the ends are
            // handled first. The upper test is `>=` because 2^63 itself no longer fits, while
            // -2^63 does: 1e19 becomes 9223372036854775807.
            const std::int64_t whole = value >= limit   ? std::numeric_limits<std::int64_t>::max()
                                       : value < -limit ? std::numeric_limits<std::int64_t>::min()
                                                        : static_cast<std::int64_t>(value);
            return SatAttributeValue{SatAttributeValue::Named{std::move(name), whole}};
        }
        case SatAttributeKind::NamedRealAttribute: {
            SAT_TRY(name, read_attribute_text(r, version));
            SAT_TRY(value, r.read_number_field("its value"));
            return SatAttributeValue{SatAttributeValue::Named{std::move(name), value}};
        }
        case SatAttributeKind::NamedLogicalAttribute: {
            SAT_TRY(name, read_attribute_text(r, version));
            SAT_TRY(value, r.read_number_field("its value"));
            // Only exact 0 and 1 are accepted, so 2 is an error rather than true.
            if (value != 0.0 && value != 1.0) {
                return tl::unexpected(fmt::format("line {}: `{}`'s value {} is not 0 or 1",
                                                  record.line, record.name,
                                                  plain_decimal_text(value)));
            }
            // The comparison yields a bool, so the variant holds its bool alternative and not a
            // double.
            return SatAttributeValue{SatAttributeValue::Named{std::move(name), value == 1.0}};
        }
    }
    // Each listed kind returns inside the switch, so only a value outside the enumeration gets
    // here.
    return tl::unexpected(std::string("unknown attribute kind"));
}

}  // namespace

// The name must end in "-attrib" and its first part decides the kind, whatever stands between:
// "rgb_color-x-attrib" is a colour. This is the opposite end from the one last_component reads.
std::optional<SatAttributeKind> attribute_kind_of(std::string_view name) {
    if (name.size() < 7 || !name.ends_with("-attrib")) return std::nullopt;
    const std::string_view first = name.substr(0, name.find('-'));
    static constexpr std::pair<std::string_view, SatAttributeKind> kinds[] = {
        {"rgb_color", SatAttributeKind::RgbColor},
        {"id_attrib", SatAttributeKind::IdAttrib},
        {"name_attrib", SatAttributeKind::NameAttrib},
        {"string_attrib", SatAttributeKind::StringAttrib},
        {"integer_attrib", SatAttributeKind::IntegerAttrib},
        {"named_int_attribute", SatAttributeKind::NamedIntAttribute},
        {"named_real_attribute", SatAttributeKind::NamedRealAttribute},
        {"named_string_attribute", SatAttributeKind::NamedStringAttribute},
        {"named_logical_attribute", SatAttributeKind::NamedLogicalAttribute},
    };
    for (const auto& [word, kind] : kinds) {
        // The whole first part must match, so a longer word that merely begins with a known one is
        // not taken.
        if (first == word) return kind;
    }
    return std::nullopt;
}

// Leaves the cursor on the first field that belongs to the kind itself. Below version 700 that
// means passing one field; from 700 on the id follows, and a long head adds an optional number and
// a pointer.
tl::expected<void, std::string> skip_entity_head(SatRecordReader& r, std::uint32_t version,
                                                 bool short_head) {
    SAT_DO(r.skip_field("its attribute"));
    if (version >= 700) {
        SAT_DO(r.skip_field("its id"));
        if (!short_head) {
            // The number has to be passed before the pointer. If it were left, the next skip would
            // consume it and each later field would be read one place too early.
            r.skip_optional_number();
            SAT_DO(r.skip_field("the pointer 7.0 writes after the id"));
        }
    }
    return {};
}

// The tolerance is the last token, and only names with the prefix carry one; without that test the
// last token of a plain edge could pass for a tolerance. A missing, negative or non-finite number
// gives nothing rather than an error, and zero is returned as zero.
std::optional<double> read_tolerance(std::string_view name, std::string_view prefix,
                                     const std::vector<SatToken>& tokens) {
    if (!name.starts_with(prefix) || tokens.empty()) return std::nullopt;
    const auto* word = std::get_if<SatToken::Word>(&tokens.back().kind);
    const auto value = word ? parse_sat_number(word->value) : std::nullopt;
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return value;
}

// Moves past words until the text begins, so the number of words before it need not be known. A
// token that is neither a word nor text is an error. The cursor is left wherever the text reader
// ends, ready for a value that follows.
tl::expected<std::string, std::string> read_attribute_text(SatRecordReader& r,
                                                           std::uint32_t version) {
    const SatRecord& record = r.record();
    while (const SatToken* token = r.peek()) {
        if (std::holds_alternative<SatToken::Text>(token->kind))
            return r.read_text_field("its text");
        const auto* word = std::get_if<SatToken::Word>(&token->kind);
        if (!word) {
            return tl::unexpected(fmt::format("line {}: `{}` has {} where its text should be",
                                              record.line, record.name,
                                              sat_token_diagnostic(*token)));
        }
        // Below version 700 a word that reads as a count opens the text, so the cursor stays on it
        // for the text reader. From 700 on such a word is passed over like the others.
        if (version < 700 && parse_sat_count(word->value)) return r.read_text_field("its text");
        // Each pass either returns or moves one token on, so the search ends with the record at
        // the latest.
        r.set_cursor(r.cursor() + 1);
    }
    return tl::unexpected(
        fmt::format("line {}: `{}` ends before its text", record.line, record.name));
}

namespace {

// An attribute this reader keeps: its place in the owner's chain and its value.
Result<std::optional<SatEntity>> read_attribute_entity(SatRecordReader& r,
                                                       SatAttributeKind attribute,
                                                       std::uint32_t version) {
    // Attributes take the short head: the optional number and extra pointer of version 700 are not
    // expected here.
    SAT_DO(skip_entity_head(r, version, true));
    SAT_TRY(next, r.read_pointer_field("the next attribute"));
    // Chains are followed forward only, so the back pointer and the owner are dropped, but they
    // must be stepped over for the value to start at the right token.
    SAT_DO(r.skip_field("the previous attribute"));
    SAT_DO(r.skip_field("its owner"));
    SAT_TRY(value, read_attribute_value(r, attribute, version));
    return entity({SatEntity::Attribute{next, std::move(value)}});
}

// Three rows and a translation, the rows scaled by the scale that follows.
Result<std::optional<SatEntity>> read_transform_entity(SatRecordReader& r) {
    SatEntity::Transform t;
    static constexpr std::string_view rows[] = {"its first row", "its second row", "its third row"};
    for (std::size_t k = 0; k < 3; ++k) {
        SAT_TRY(row, r.read_point_field(rows[k]));
        t.rows[k] = row;
    }
    SAT_TRY(translation, r.read_point_field("its translation"));
    SAT_TRY(scale, r.read_number_field("its scale"));
    // The scale comes last in the record, so the rows can only be multiplied once all is read. The
    // translation is left as written: with scale 2 the row (1, 0, 0) becomes (2, 0, 0) and a
    // translation of (5, 0, 0) stays.
    for (auto& row : t.rows) {
        for (double& v : row) v *= scale;
    }
    t.translation = translation;
    return entity({t});
}

}  // namespace

tl::expected<std::optional<SatEntity>, std::string> read_sat_entity(const SatRecord& record,
                                                                    std::uint32_t version) {
    const std::string_view kind = last_component(record.name);
    SatRecordReader r(record);
    // Each word here needs a branch below, apart from "transform", which is what remains at the
    // end. A word added without a branch would be read as a transform.
    static constexpr std::string_view topology[] = {"body",     "wire",   "lump",  "shell",
                                                    "subshell", "face",   "loop",  "coedge",
                                                    "edge",     "vertex", "point", "transform"};
    bool known = false;
    for (const auto word : topology) known = known || word == kind;
    if (!known) {
        const auto attribute = attribute_kind_of(record.name);
        // An unknown name is not an error, so the caller can still try the record as something
        // else.
        if (!attribute) return std::optional<SatEntity>{};
        return read_attribute_entity(r, *attribute, version);
    }
    // Only the transform has the short head among these kinds; the other eleven take the long one.
    SAT_DO(skip_entity_head(r, version, kind == "transform"));
    if (kind == "body") {
        r.skip_optional_number();
        SAT_TRY(lump, r.read_pointer_field("its lump"));
        SAT_TRY(wire, r.read_pointer_field("its wire"));
        SAT_TRY(transform, r.read_pointer_field("its transform"));
        // The initialisers are positional and the pointers share one type, so swapping two of
        // them, or two members of the struct, would compile and link the wrong records.
        return entity({SatEntity::Body{lump, wire, transform}});
    }
    if (kind == "wire") {
        SAT_TRY(next, r.read_pointer_field("the next wire"));
        SAT_TRY(coedge, r.read_pointer_field("its first coedge"));
        return entity({SatEntity::Wire{next, coedge}});
    }
    if (kind == "lump") {
        SAT_TRY(next, r.read_pointer_field("the next lump"));
        SAT_TRY(shell, r.read_pointer_field("its shell"));
        return entity({SatEntity::Lump{next, shell}});
    }
    if (kind == "shell") {
        SAT_TRY(next, r.read_pointer_field("the next shell"));
        // A shell names its subshell before its face, and lump_faces needs both, as faces may hang
        // from either.
        SAT_TRY(subshell, r.read_pointer_field("its subshell"));
        SAT_TRY(face, r.read_pointer_field("its face"));
        return entity({SatEntity::Shell{next, subshell, face}});
    }
    if (kind == "subshell") {
        SAT_TRY(next, r.read_pointer_field("the next subshell"));
        SAT_TRY(child, r.read_pointer_field("its child subshell"));
        SAT_TRY(face, r.read_pointer_field("its face"));
        return entity({SatEntity::Subshell{next, child, face}});
    }
    if (kind == "face") {
        SAT_TRY(next, r.read_pointer_field("the next face"));
        SAT_TRY(loop, r.read_pointer_field("its loop"));
        // Shell and subshell point back up the tree and are not kept, but the surface stands
        // behind them. Tokens after the sense are left unread.
        SAT_DO(r.skip_field("its shell"));
        SAT_DO(r.skip_field("its subshell"));
        SAT_TRY(surface, r.read_pointer_field("its surface"));
        SAT_TRY(reversed, r.read_sense_field("its sense"));
        return entity({SatEntity::Face{next, loop, surface, reversed}});
    }
    if (kind == "loop") {
        SAT_TRY(next, r.read_pointer_field("the next loop"));
        SAT_TRY(coedge, r.read_pointer_field("its coedge"));
        return entity({SatEntity::Loop{next, coedge}});
    }
    if (kind == "coedge") {
        SAT_TRY(next, r.read_pointer_field("the next coedge"));
        // Loops are walked through the next pointer alone. The previous coedge and the partner are
        // passed only to reach the edge.
        SAT_DO(r.skip_field("the previous coedge"));
        SAT_DO(r.skip_field("its partner"));
        SAT_TRY(edge, r.read_pointer_field("its edge"));
        SAT_TRY(reversed, r.read_sense_field("its sense"));
        return entity({SatEntity::Coedge{next, edge, reversed}});
    }
    if (kind == "edge") {
        SAT_TRY(start, r.read_pointer_field("its start vertex"));
        // A number may follow either vertex. Both are passed when present, so that the next
        // pointer read lands on a pointer. The edge's shape is later rebuilt from the vertex
        // positions, not from these numbers.
        r.skip_optional_number();
        SAT_TRY(end, r.read_pointer_field("its end vertex"));
        r.skip_optional_number();
        SAT_DO(r.skip_field("its coedge"));
        SAT_TRY(curve, r.read_pointer_field("its curve"));
        SAT_TRY(reversed, r.read_sense_field("its sense"));
        // The tolerance is looked up from the end of the token list and does not depend on the
        // cursor, so unread tokens in between do no harm.
        return entity({SatEntity::Edge{start, end, curve, reversed,
                                       read_tolerance(record.name, "tedge-", record.tokens)}});
    }
    if (kind == "vertex") {
        // The edge pointer leads back up and is dropped; only the point is needed to place the
        // vertex.
        SAT_DO(r.skip_field("its edge"));
        SAT_TRY(point, r.read_pointer_field("its point"));
        return entity(
            {SatEntity::Vertex{point, read_tolerance(record.name, "tvertex-", record.tokens)}});
    }
    if (kind == "point") {
        SAT_TRY(position, r.read_point_field("its position"));
        return entity({SatEntity::Point{position}});
    }
    return read_transform_entity(r);
}

std::vector<std::uint64_t> collect_face_chain(const std::vector<std::optional<SatEntity>>& entities,
                                              SatPointer first) {
    std::vector<std::uint64_t> faces;
    std::unordered_set<std::uint64_t> seen;
    SatPointer at = first;
    // The order of the tests matters: the range is checked before the number is noted or used as
    // an index. A number seen before ends the walk, so a chain 3, 5, 3 gives 3 and 5 instead of
    // running forever.
    while (at && *at < entities.size() && seen.insert(*at).second) {
        const auto& slot = entities[*at];
        // A slot is empty when its record gave no entity, and that ends the chain just as another
        // kind of entity does. Faces found so far are kept.
        const auto* face = slot ? std::get_if<SatEntity::Face>(&slot->kind) : nullptr;
        if (!face) break;
        faces.push_back(*at);
        at = face->next_face;
    }
    return faces;
}

}  // namespace quillmont::acis
