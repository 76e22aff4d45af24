#pragma once
// SAT topology, point, transform and attribute records, keeping the fields that the B-rep
// conversion and the scene use. Pointers stay record numbers: the entity table is the graph.

#include "quillmont-acis/scan/records.hpp"

namespace quillmont::acis {

using SatPointer = std::optional<std::uint64_t>;

struct SatAttributeValue {
    struct Colour {
        float red = 0, green = 0, blue = 0;
    };
    struct Name {
        std::string text;
    };
    struct Id {
        std::string text;
    };
    struct Named {
        std::string name;
        std::variant<double, std::int64_t, bool, std::string> value;
    };
    std::variant<Colour, Name, Id, Named> kind;
};

struct SatEntity {
    struct Body {
        SatPointer lump, wire, transform;
    };
    struct Wire {
        SatPointer next_wire, first_coedge;
    };
    struct Lump {
        SatPointer next_lump, shell;
    };
    struct Shell {
        SatPointer next_shell, subshell, face;
    };
    struct Subshell {
        SatPointer next_subshell, child_subshell, face;
    };
    struct Face {
        SatPointer next_face, loop, surface;
        bool reversed = false;
    };
    struct Loop {
        SatPointer next_loop, coedge;
    };
    struct Coedge {
        SatPointer next_coedge, edge;
        bool reversed = false;
    };
    struct Edge {
        SatPointer start_vertex, end_vertex, curve;
        bool reversed = false;
        std::optional<double> tolerance;
    };
    struct Vertex {
        SatPointer point;
        std::optional<double> tolerance;
    };
    struct Point {
        std::array<double, 3> position{};
    };
    struct Transform {
        std::array<std::array<double, 3>, 3> rows{};
        std::array<double, 3> translation{};
    };
    struct Attribute {
        SatPointer next_attribute;
        SatAttributeValue value;
    };
    std::variant<Body, Wire, Lump, Shell, Subshell, Face, Loop, Coedge, Edge, Vertex, Point,
                 Transform, Attribute>
        kind;
};

enum class SatAttributeKind {
    RgbColor,
    IdAttrib,
    NameAttrib,
    StringAttrib,
    IntegerAttrib,
    NamedIntAttribute,
    NamedRealAttribute,
    NamedStringAttribute,
    NamedLogicalAttribute,
};

std::optional<SatAttributeKind> attribute_kind_of(std::string_view name);

// The head every entity record starts with; short for attributes and transforms.
tl::expected<void, std::string> skip_entity_head(SatRecordReader& reader, std::uint32_t version,
                                                 bool short_head);

std::optional<double> read_tolerance(std::string_view name, std::string_view prefix,
                                     const std::vector<SatToken>& tokens);

tl::expected<std::string, std::string> read_attribute_text(SatRecordReader& reader,
                                                           std::uint32_t version);

// None when the record is not an entity (it may still be geometry).
tl::expected<std::optional<SatEntity>, std::string> read_sat_entity(const SatRecord& record,
                                                                    std::uint32_t version);

// The faces of the chain from `first`, each once, stopping at anything that is not a face.
std::vector<std::uint64_t> collect_face_chain(const std::vector<std::optional<SatEntity>>& entities,
                                              SatPointer first);

}  // namespace quillmont::acis
