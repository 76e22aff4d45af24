/*
 * Turns attribute values into Part 21 exchange text. An add call looks the entity up in the
 * writer's first schema, lets step_encode_instance match the given attributes to the schema's and
 * render them through the recursive step_encode_value, and only after that succeeds takes a number
 * from the writer and appends a line to its data. The emit functions come last and wrap the
 * collected lines in a header and an end section. Errors travel back as values: the encoder
 * reports just the offending number, and step_encode_instance adds the entity and attribute names
 * to it.
 */
#include "quillmont-step/emit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-express/names.hpp"
#include "quillmont-platform/clock.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::step {

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Writes the low 16 bits as exactly four digits, highest first, so 0xE9 gives 00E9. A code point
// above 0xFFFF has to be split by the caller beforehand.
void append_hex4(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// Expects a value that already failed std::isfinite, as a finite positive number would read "inf"
// here. NaN is tested first because v < 0 is false for it.
std::string non_finite_text(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
}

// The names are views into the attribute declarations, not copies, so the declarations must
// outlive the result even though `flat` itself may go.
std::vector<Part21SchemaAttribute> schema_attributes_of(
    const std::vector<express::FlatAttribute>& flat) {
    std::vector<Part21SchemaAttribute> out;
    out.reserve(flat.size());
    for (const auto& f : flat) out.push_back({f.attribute->name, f.attribute->optional});
    return out;
}

}  // namespace

Part21Value p21_typed(std::string type_name, Part21Value inner) {
    return {Part21Value::Typed{std::move(type_name),
                               std::make_shared<const Part21Value>(std::move(inner))}};
}

Part21Value step_reference_list(std::span<const std::uint64_t> ids) {
    Part21List items;
    items.reserve(ids.size());
    for (std::uint64_t id : ids) items.push_back(p21_ref(id));
    return p21_list(std::move(items));
}

Part21Value step_real_list(std::span<const double> values) {
    Part21List items;
    items.reserve(values.size());
    for (double v : values) items.push_back(p21_real(v));
    return p21_list(std::move(items));
}

// The dots of .T. and .F. come from the encoder's Enumeration case, so they are absent here.
const char* step_bool_text(bool value) {
    return value ? "T" : "F";
}

std::string step_emit_error_message(const StepEmitError& error) {
    using E = StepEmitError;
    // The final else stands for PartTwice without naming it. A new alternative with an `entity`
    // member would compile into that branch and get its message, so it needs a branch of its own
    // above.
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, E::NoEntity>)
                return fmt::format("the schema has no entity {}", k.entity);
            else if constexpr (std::is_same_v<K, E::NoAttribute>)
                return fmt::format("{} has no attribute {}", k.entity, k.attribute);
            else if constexpr (std::is_same_v<K, E::GivenTwice>)
                return fmt::format("{}.{} was given twice", k.entity, k.attribute);
            else if constexpr (std::is_same_v<K, E::NotOptional>)
                return fmt::format("{}.{} is not OPTIONAL and was not given", k.entity,
                                   k.attribute);
            else if constexpr (std::is_same_v<K, E::CannotExpress>)
                return fmt::format("{}.{} is {}, which Part 21 cannot express", k.entity,
                                   k.attribute, non_finite_text(k.value));
            else if constexpr (std::is_same_v<K, E::EmptyComplex>)
                return "a complex instance must have at least one part";
            else
                return fmt::format("{} appears twice in one complex instance", k.entity);
        },
        error.kind);
}

Part21Writer part21_writer_new(const express::ExpressModel& schema, std::string schema_name) {
    Part21Writer w;
    w.schema_name = std::move(schema_name);
    w.schema = &schema;
    return w;
}

// Requires a finite value, which step_encode_value ensures: to_chars writes no exponent for
// infinity or NaN, and the parsing below relies on finding one. Both output forms hold a decimal
// point, so the number reads as a REAL and not an INTEGER.
void step_append_real(std::string& out, double value) {
    // Shortest round-trip digits first, in scientific form: "d[.ddd]e[-]x".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exponent = 0;
    // from_chars accepts a minus but no plus, hence the skip: "e+03" is parsed from its 0 and
    // gives 3, "e-07" gives -7.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    const double mag = std::fabs(value);
    // Zero lies below 1e-4, so it is named separately to come out as "0."; negative zero keeps its
    // sign as "-0.".
    if (value == 0.0 || (mag >= 1e-4 && mag < 1e16)) {
        // Positional: the digits with the point moved by the exponent.
        std::string digits;
        const bool negative = mantissa.front() == '-';
        for (char c : mantissa)
            if (c >= '0' && c <= '9') digits.push_back(c);
        if (negative) out.push_back('-');
        // Picks one of three layouts. 1e-4 has point -3, so three zeros go before its digit:
        // 0.0001. 1500 has digits 15 and point 4, so it is padded to "1500.". 12.5 has digits 125
        // and point 2, so the point falls inside them.
        const int point = 1 + exponent;  // digits before the point
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out.push_back('.');
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        }
        return;
    }
    // 1e16 has the bare mantissa 1 and becomes 1.E16, and 2.5e-7 becomes 2.5E-7; printing the
    // parsed exponent drops the plus sign and the padding zero.
    out += mantissa;
    if (mantissa.find('.') == std::string_view::npos) out.push_back('.');
    out.push_back('E');
    out += std::to_string(exponent);
}

std::string step_quote_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    bool in_run = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step s = utf8_step(text, i);
        const char32_t c = s.code_point == Utf8Step::kIllFormed ? kReplacement : s.code_point;
        i += s.length;
        if (c < 32 || c > 126) {
            if (!in_run) out += "\\X2\\";
            in_run = true;
            if (c > 0xFFFF) {
                // Splits into a surrogate pair: U+1F600 leaves v = 0xF600, whose upper bits 0x3D
                // give D83D and whose low ten bits 0x200 give DE00.
                const unsigned v = static_cast<unsigned>(c) - 0x10000;
                append_hex4(out, 0xD800 + (v >> 10));
                append_hex4(out, 0xDC00 + (v & 0x3FF));
            } else {
                append_hex4(out, static_cast<unsigned>(c));
            }
            continue;
        }
        // The run must be closed before a plain character, or that character would be read as a
        // hex digit. Quote and backslash are then doubled, since a single one would end the string
        // or start a directive.
        if (in_run) out += "\\X0\\";
        in_run = false;
        if (c == '\'')
            out += "''";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(static_cast<char>(c));
    }
    if (in_run) out += "\\X0\\";
    out.push_back('\'');
    return out;
}

tl::expected<void, double> step_encode_value(std::string& out, const Part21Value& value) {
    using V = Part21Value;
    return std::visit(
        [&](const auto& k) -> tl::expected<void, double> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, V::Real>) {
                // Tested before any of this number is written, though earlier items of an
                // enclosing list may already be in `out`; step_encode_instance drops its whole
                // text on this error.
                if (!std::isfinite(k.value)) return tl::unexpected(k.value);
                step_append_real(out, k.value);
            } else if constexpr (std::is_same_v<K, V::Integer>) {
                out += std::to_string(k.value);
            } else if constexpr (std::is_same_v<K, V::String>) {
                out += step_quote_string(k.text);
            } else if constexpr (std::is_same_v<K, V::Enumeration>) {
                out.push_back('.');
                out += upper(k.text);
                out.push_back('.');
            } else if constexpr (std::is_same_v<K, V::Reference>) {
                out.push_back('#');
                out += std::to_string(k.id);
            } else if constexpr (std::is_same_v<K, V::List>) {
                out.push_back('(');
                for (std::size_t i = 0; i < k.items.size(); ++i) {
                    if (i > 0) out.push_back(',');
                    if (auto r = step_encode_value(out, k.items[i]); !r) return r;
                }
                out.push_back(')');
            } else if constexpr (std::is_same_v<K, V::Typed>) {
                out += upper(k.type_name);
                out.push_back('(');
                if (k.inner)
                    if (auto r = step_encode_value(out, *k.inner); !r) return r;
                out.push_back(')');
            } else if constexpr (std::is_same_v<K, V::Unset>) {
                out.push_back('$');
            } else {
                // Derived is the one kind left; a new kind without a branch above would also print
                // as an asterisk.
                out.push_back('*');
            }
            return {};
        },
        value.kind);
}

// Attributes may come in any order, and the output follows the schema's. Each slot points into
// `attributes`, so that vector must stay unchanged until the text is built. For entity part with a
// mandatory name and an OPTIONAL note, giving only name as the string a yields PART('a',$).
tl::expected<std::string, StepEmitError> step_encode_instance(
    std::string_view entity, std::span<const Part21SchemaAttribute> schema_attributes,
    Part21Attributes& attributes) {
    std::vector<const Part21Value*> slots(schema_attributes.size(), nullptr);
    for (const auto& [name, value] : attributes) {
        std::size_t at = schema_attributes.size();
        for (std::size_t i = 0; i < schema_attributes.size(); ++i) {
            if (express::ascii_iequals(schema_attributes[i].name, name)) {
                at = i;
                break;
            }
        }
        if (at == schema_attributes.size())
            return tl::unexpected(
                StepEmitError{StepEmitError::NoAttribute{std::string(entity), std::string(name)}});
        if (slots[at] != nullptr)
            return tl::unexpected(StepEmitError{StepEmitError::GivenTwice{
                std::string(entity), std::string(schema_attributes[at].name)}});
        slots[at] = &value;
    }
    std::string out = upper(entity);
    out.push_back('(');
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (slots[i] == nullptr) {
            if (!schema_attributes[i].optional)
                return tl::unexpected(StepEmitError{StepEmitError::NotOptional{
                    std::string(entity), std::string(schema_attributes[i].name)}});
            // An omitted attribute still takes up its place, since position alone ties a value to
            // its attribute in the text.
            out.push_back('$');
            continue;
        }
        if (auto r = step_encode_value(out, *slots[i]); !r)
            return tl::unexpected(StepEmitError{StepEmitError::CannotExpress{
                std::string(entity), std::string(schema_attributes[i].name), r.error()}});
    }
    out.push_back(')');
    return out;
}

tl::expected<std::uint64_t, StepEmitError> step_add_entity(Part21Writer& writer,
                                                           std::string_view entity,
                                                           Part21Attributes attributes) {
    if (express::schema_entity(*writer.schema, 0, entity) == nullptr)
        return tl::unexpected(StepEmitError{StepEmitError::NoEntity{std::string(entity)}});
    const auto schema_attributes =
        schema_attributes_of(express::entity_attributes_flat(*writer.schema, 0, entity));
    auto text = step_encode_instance(entity, schema_attributes, attributes);
    if (!text) return tl::unexpected(std::move(text.error()));
    // Every error return lies above this point; taking the number earlier would leave gaps in the
    // numbering after a failed add.
    const std::uint64_t id = writer.next_id++;
    writer.data.push_back('#');
    writer.data += std::to_string(id);
    writer.data.push_back('=');
    writer.data += *text;
    writer.data += ";\n";
    return id;
}

tl::expected<std::uint64_t, StepEmitError> step_add_complex(Part21Writer& writer,
                                                            std::vector<Part21Part> parts) {
    if (parts.empty()) return tl::unexpected(StepEmitError{StepEmitError::EmptyComplex{}});
    std::vector<std::pair<std::string, std::string>> encoded;  // sort key, text
    encoded.reserve(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        auto& [entity, attributes] = parts[p];
        const express::EntityDecl* decl = express::schema_entity(*writer.schema, 0, entity);
        if (decl == nullptr)
            return tl::unexpected(StepEmitError{StepEmitError::NoEntity{std::string(entity)}});
        for (std::size_t q = 0; q < p; ++q)
            if (express::ascii_iequals(parts[q].first, entity))
                return tl::unexpected(StepEmitError{StepEmitError::PartTwice{std::string(entity)}});
        // A part carries only the attributes its own entity declares; inherited ones belong to the
        // supertype's part.
        std::vector<Part21SchemaAttribute> own;
        own.reserve(decl->attributes.size());
        for (const auto& a : decl->attributes) own.push_back({a.name, a.optional});
        auto text = step_encode_instance(entity, own, attributes);
        if (!text) return tl::unexpected(std::move(text.error()));
        encoded.emplace_back(upper(entity), std::move(*text));
    }
    // Part 21 wants the parts in alphabetical order. The key is the upper-case name, so the
    // caller's spelling cannot change the order: parts b and a without attributes become
    // #1=(A()B()); in a new writer.
    std::stable_sort(encoded.begin(), encoded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::uint64_t id = writer.next_id++;
    writer.data.push_back('#');
    writer.data += std::to_string(id);
    writer.data += "=(";
    for (const auto& e : encoded) writer.data += e.second;
    writer.data += ");\n";
    return id;
}

std::string step_time_stamp(std::int64_t unix_seconds) {
    const CivilTime t = civil_time_of(unix_seconds);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

std::string step_emit_file_at(Part21Writer writer, std::string_view description,
                              std::string_view file_name, std::int64_t unix_seconds) {
    std::string out;
    out.reserve(writer.data.size() + 512);
    // Quoted once here and used for two FILE_NAME fields, so it must not be quoted again below.
    // QUILLMONT_RELEASE has to be a string literal for the two texts to join.
    const std::string version = step_quote_string("quillmont " QUILLMONT_RELEASE);
    out += "ISO-10303-21;\nHEADER;\n";
    out += "FILE_DESCRIPTION((" + step_quote_string(description) + "),'2;1');\n";
    out += "FILE_NAME(" + step_quote_string(file_name) + "," +
           step_quote_string(step_time_stamp(unix_seconds)) + ",(''),('')," + version + "," +
           version + ",'');\n";
    out += "FILE_SCHEMA((" + step_quote_string(writer.schema_name) + "));\n";
    out += "ENDSEC;\nDATA;\n";
    out += writer.data;
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

std::string step_emit_file(Part21Writer writer, std::string_view description,
                           std::string_view file_name) {
    return step_emit_file_at(std::move(writer), description, file_name, unix_seconds_now());
}

}  // namespace quillmont::step
