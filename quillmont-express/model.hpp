#pragma once
// The structural part of EXPRESS schemas that exchange files need (entities, supertypes,
// explicit attributes, TYPE declarations), the immutable model that reads them from a schema
// blob, and the error value of the EXPRESS side.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-express/names.hpp"

namespace quillmont::express {

// A value-semantic box for a recursive member: copies copy the content.
template <class T>
class Box {
public:
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
    Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
    Box(Box&& o) : p_(std::make_unique<T>(std::move(*o.p_))) {}
    Box& operator=(const Box& o) {
        *p_ = *o.p_;
        return *this;
    }
    Box& operator=(Box&& o) {
        *p_ = std::move(*o.p_);
        return *this;
    }
    ~Box() = default;
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_.get(); }
    friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

private:
    std::unique_ptr<T> p_;
};

// The numbers are the tags of the schema blob.
enum class SimpleType : std::uint8_t {
    Integer = 0,
    Real = 1,
    Number = 2,
    String = 3,
    Boolean = 4,
    Logical = 5,
    Binary = 6,
    Generic = 7,
};

enum class AggregateKind : std::uint8_t { List = 0, Array = 1, Bag = 2, Set = 3 };

struct DataType {
    struct Simple {
        SimpleType type;
        friend bool operator==(const Simple&, const Simple&) = default;
    };
    // The name of a TYPE or ENTITY as written; never resolved.
    struct Named {
        std::string name;
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct Aggregate {
        AggregateKind kind;
        Box<DataType> element;
        friend bool operator==(const Aggregate&, const Aggregate&) = default;
    };
    std::variant<Simple, Named, Aggregate> value;
    friend bool operator==(const DataType&, const DataType&) = default;
};

// The numbers are the kind tags of the schema blob.
struct TypeDeclKind {
    // For an extension (BASED_ON ... WITH) the base type's name comes first.
    struct Enumeration {
        std::vector<std::string> items;
        friend bool operator==(const Enumeration&, const Enumeration&) = default;
    };
    struct Select {
        std::vector<std::string> items;
        friend bool operator==(const Select&, const Select&) = default;
    };
    struct Defined {
        DataType type;
        friend bool operator==(const Defined&, const Defined&) = default;
    };
    std::variant<Enumeration, Select, Defined> value;
    friend bool operator==(const TypeDeclKind&, const TypeDeclKind&) = default;
};

struct TypeDecl {
    std::string name;
    TypeDeclKind kind;
    friend bool operator==(const TypeDecl&, const TypeDecl&) = default;
};

struct AttributeDecl {
    std::string name;
    DataType data_type;
    bool optional = false;
    friend bool operator==(const AttributeDecl&, const AttributeDecl&) = default;
};

struct EntityDecl {
    std::string name;
    std::vector<std::string> supertypes;
    std::vector<AttributeDecl> attributes;  // explicit ones, redeclarations included
    friend bool operator==(const EntityDecl&, const EntityDecl&) = default;
};

struct SchemaDecl {
    std::string name;
    std::optional<std::string> version;
    std::vector<TypeDecl> types;
    std::vector<EntityDecl> entities;
    friend bool operator==(const SchemaDecl&, const SchemaDecl&) = default;
};

struct ExpressError {
    // The rendered grammar failure.
    struct Parse {
        std::string text;
    };
    // A schema file that could not be read as text.
    struct Io {
        std::error_code code;
        std::string message;  // the description; the code's own when empty
    };
    // A malformed schema blob.
    struct Blob {
        std::string message;
    };
    std::variant<Parse, Io, Blob> error;
};

std::string to_string(const ExpressError& error);

// Maps keyed by a name lower-cased in A-Z; they answer probes in any ASCII case.
template <class V>
using NameMap = std::unordered_map<std::string, V, NameHash, NameEq>;

// An immutable set of schemas read from a schema blob. Only an index is built up front (the
// position of every string, and per schema its entities' names and records in declaration
// order and by name); an entity's declaration is decoded the first time it is asked for and
// kept, so a model costs memory for the entities that files use rather than for the whole
// schema. Any number of threads may read one model at once.
class ExpressModel {
public:
    // Indexes `blob`, checking every record, or gives the Blob error naming the first fault.
    // The model reads the bytes from then on: they outlive it (the built-in schemas are
    // constant data) or are the bytes of `owned`, which it keeps.
    static tl::expected<ExpressModel, ExpressError> read(std::span<const std::uint8_t> blob,
                                                         std::vector<std::uint8_t> owned = {});

    ExpressModel(ExpressModel&&) noexcept = default;
    ExpressModel& operator=(ExpressModel&&) = delete;
    ExpressModel(const ExpressModel&) = delete;
    ExpressModel& operator=(const ExpressModel&) = delete;
    ~ExpressModel();

    std::size_t schema_count() const { return schemas_.size(); }
    std::string_view schema_name(std::size_t schema) const;
    std::size_t entity_count(std::size_t schema) const;

    // The number (declaration order) of the entity called `name` in any ASCII case; of two
    // such, the later. None when the schema or the entity does not exist. Decodes nothing.
    std::optional<std::uint32_t> find_entity(std::size_t schema, std::string_view name) const;

    // The declaration of entity `number`, decoded on first use.
    const EntityDecl& entity(std::size_t schema, std::uint32_t number) const;

    // The entities that list `name` (any ASCII case) among their supertypes, names as
    // declared, in declaration order (one that lists it twice, twice). The first call per
    // schema indexes the supertype lists.
    std::vector<std::string> subtypes(std::size_t schema, std::string_view name) const;

private:
    struct Entity {
        std::uint32_t name;    // string number
        std::uint32_t record;  // byte offset of the record
    };
    // A supertype as listed (string number) and the entity number that lists it.
    struct SubtypeLink {
        std::uint32_t super;
        std::uint32_t sub;
    };
    using SubtypeLinks = std::vector<SubtypeLink>;  // sorted by lower-cased supertype name
    struct Schema {
        std::uint32_t name = 0;  // string number
        std::vector<Entity> entities;
        std::vector<std::uint32_t> by_name;  // entity numbers sorted by lower-cased name
        std::unique_ptr<std::atomic<const EntityDecl*>[]> decoded;
        std::unique_ptr<std::atomic<const SubtypeLinks*>> subtype_links;  // made on first use
    };

    ExpressModel() = default;
    std::string_view string(std::uint32_t number) const;
    const SubtypeLinks& subtype_links(const Schema& s) const;

    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> blob_;
    std::vector<std::uint32_t> strings_;  // offset of each string's length
    std::vector<Schema> schemas_;
};

// Models are shared, never changed, by the registry and every arena bound to them.
using SharedModel = std::shared_ptr<const ExpressModel>;

// One entry of an entity's attributes with inheritance resolved. Both members borrow from
// the model.
struct FlatAttribute {
    std::string_view owner;  // the declaring entity, as declared
    const AttributeDecl* attribute;
};

const EntityDecl* schema_entity(const ExpressModel& model, std::size_t schema,
                                std::string_view entity);

// The direct subtypes of `entity`, names as declared, in declaration order.
std::vector<std::string> schema_subtypes(const ExpressModel& model, std::size_t schema,
                                         std::string_view entity);

// The explicit attributes of `entity` and its supertypes in the order of an instance's values
// in an exchange file. A redeclaration takes the place of what it redeclares; attributes of one
// name from supertypes that do not inherit one from the other are distinct, each in its place.
std::vector<FlatAttribute> entity_attributes_flat(const ExpressModel& model, std::size_t schema,
                                                  std::string_view entity);

// Adds the attributes of `entity` to `out`: entries already there count as inherited by every
// entity reached, so a name among them is rewritten in place; new attributes are appended.
void collect_entity_attributes(const ExpressModel& model, std::size_t schema,
                               std::string_view entity, std::vector<FlatAttribute>& out);

}  // namespace quillmont::express
