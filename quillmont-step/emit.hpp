#pragma once
// Exchange-file text written instance by instance against an EXPRESS schema: builders name an
// entity and give (attribute, value) pairs; the writer puts them in the schema's order, checks
// that every mandatory attribute is there and every number is finite, appends one DATA line and
// hands back the instance number. Instances are numbered from 1 in the order they are added, so
// a value can only refer to instances added before it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-express/model.hpp"

namespace quillmont::step {

struct Part21Value;
using Part21List = std::vector<Part21Value>;

struct Part21Value {
    struct Real {
        double value;
    };
    struct Integer {
        std::int64_t value;
    };
    struct String {
        std::string text;
    };
    struct Enumeration {
        std::string text;
    };
    struct Reference {
        std::uint64_t id;
    };
    struct List {
        Part21List items;
    };
    struct Typed {
        std::string type_name;
        std::shared_ptr<const Part21Value> inner;  // shared: values are never changed
    };
    struct Unset {};
    struct Derived {};

    std::variant<Real, Integer, String, Enumeration, Reference, List, Typed, Unset, Derived> kind;
};

inline Part21Value p21_real(double v) {
    return {Part21Value::Real{v}};
}
inline Part21Value p21_integer(std::int64_t v) {
    return {Part21Value::Integer{v}};
}
inline Part21Value p21_string(std::string text) {
    return {Part21Value::String{std::move(text)}};
}
inline Part21Value p21_enum(std::string text) {
    return {Part21Value::Enumeration{std::move(text)}};
}
inline Part21Value p21_ref(std::uint64_t id) {
    return {Part21Value::Reference{id}};
}
inline Part21Value p21_list(Part21List items) {
    return {Part21Value::List{std::move(items)}};
}
inline Part21Value p21_derived() {
    return {Part21Value::Derived{}};
}
inline Part21Value p21_unset() {
    return {Part21Value::Unset{}};
}
Part21Value p21_typed(std::string type_name, Part21Value inner);

Part21Value step_reference_list(std::span<const std::uint64_t> ids);
Part21Value step_real_list(std::span<const double> values);
// "T" or "F", for an Enumeration.
const char* step_bool_text(bool value);

using Part21Attribute = std::pair<std::string_view, Part21Value>;
using Part21Attributes = std::vector<Part21Attribute>;
// One part of a complex instance: an entity name and its own attributes.
using Part21Part = std::pair<std::string_view, Part21Attributes>;

struct StepEmitError {
    struct NoEntity {
        std::string entity;
    };
    struct NoAttribute {
        std::string entity;
        std::string attribute;
    };
    struct GivenTwice {
        std::string entity;
        std::string attribute;
    };
    struct NotOptional {
        std::string entity;
        std::string attribute;
    };
    struct CannotExpress {
        std::string entity;
        std::string attribute;
        double value;
    };
    struct EmptyComplex {};
    struct PartTwice {
        std::string entity;
    };
    std::variant<NoEntity, NoAttribute, GivenTwice, NotOptional, CannotExpress, EmptyComplex,
                 PartTwice>
        kind;
};

std::string step_emit_error_message(const StepEmitError& error);

// The schema is borrowed for the writer's life; only its first schema is consulted.
struct Part21Writer {
    std::string schema_name;
    std::string data;
    const express::ExpressModel* schema = nullptr;
    std::uint64_t next_id = 1;
};

Part21Writer part21_writer_new(const express::ExpressModel& schema, std::string schema_name);

// A failed add leaves the writer as it was (no text, no number used).
tl::expected<std::uint64_t, StepEmitError> step_add_entity(Part21Writer& writer,
                                                           std::string_view entity,
                                                           Part21Attributes attributes);
tl::expected<std::uint64_t, StepEmitError> step_add_complex(Part21Writer& writer,
                                                            std::vector<Part21Part> parts);

// The whole file: header section with the current UTC time, the DATA lines, the end.
std::string step_emit_file(Part21Writer writer, std::string_view description,
                           std::string_view file_name);
// The same with a fixed clock (seconds since 1970), for tests.
std::string step_emit_file_at(Part21Writer writer, std::string_view description,
                              std::string_view file_name, std::int64_t unix_seconds);

// A schema attribute as the encoder sees it.
struct Part21SchemaAttribute {
    std::string_view name;
    bool optional = false;
};
tl::expected<std::string, StepEmitError> step_encode_instance(
    std::string_view entity, std::span<const Part21SchemaAttribute> schema_attributes,
    Part21Attributes& attributes);
// Appends one value; on a non-finite number gives that number and leaves `out` partly written.
tl::expected<void, double> step_encode_value(std::string& out, const Part21Value& value);
std::string step_quote_string(std::string_view text);
void step_append_real(std::string& out, double value);
// "YYYY-MM-DDTHH:MM:SS" of the seconds since 1970 (earlier clocks give 1970-01-01T00:00:00).
std::string step_time_stamp(std::int64_t unix_seconds);

}  // namespace quillmont::step
