#pragma once
// The TShapes section: the topology graph of a document and its root reference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmont-brep-file/scanner.hpp"
#include "quillmont-brep-file/shape_kind.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::brep_file {

// A use of a shape record. `shape` may equal the table's length (a written 0), which names
// no record: every user checks it before following it.
struct ShapeRef {
    std::size_t shape = 0;
    Orientation orientation = Orientation::Forward;
    std::optional<std::size_t> location;  // not checked against the Locations table
};

// What is kept of one edge representation. Indices into curves, curves2d and surfaces are not
// checked against those tables.
struct EdgeRep {
    struct Curve3d {
        std::size_t curve = 0;
        std::optional<std::size_t> location;
        double first = 0.0;
        double last = 0.0;
    };
    struct CurveOnSurface {
        std::size_t pcurve = 0;
        std::optional<std::size_t> pcurve2;  // the two-curve form on closed surfaces
        std::size_t surface = 0;
        std::optional<std::size_t> location;
        double first = 0.0;
        double last = 0.0;
    };
    struct Regularity {
        std::size_t surface1 = 0;
        std::size_t surface2 = 0;
    };
    // An edge as polygon nodes: of a 3D polygon (kind 5), or of one or two polygons on a
    // triangulation (6, 7). Indices as written, 1-based; 0 where the kind has none.
    struct PolygonRep {
        std::int64_t polygon = 0;
        std::int64_t polygon2 = 0;
        std::int64_t triangulation = 0;
    };

    std::variant<Curve3d, CurveOnSurface, Regularity, PolygonRep> kind;
};

// A shape record. Its children and edge representations view lists that the whole table shares
// (ShapeTable::lists): a record read from a document is valid while the document (or a copy of
// it) is.
struct BrepShape {
    ShapeKind kind = ShapeKind::Compound;
    double tolerance = 0.0;                    // vertices, edges and faces
    std::optional<Vec3> point;                 // vertices
    bool natural_restriction = false;          // faces
    bool degenerated = false;                  // edges marked as collapsed to their vertex
    std::optional<std::size_t> surface;        // faces
    std::optional<std::size_t> location;       // faces: the placement of the surface
    std::optional<std::size_t> triangulation;  // faces
    std::span<const EdgeRep> edge_reps;        // edges
    std::span<const ShapeRef> children;
};

// The children and edge representations of every record of a table, one record after another.
struct ShapeLists {
    std::vector<ShapeRef> children;
    std::vector<EdgeRep> edge_reps;
};

struct ShapeTable {
    std::vector<BrepShape> shapes;
    std::shared_ptr<const ShapeLists> lists;  // what the shapes' spans view
};

ReadResult<ShapeTable> parse_brep_shapes(TokenCursor& cursor, std::uint64_t count,
                                         std::uint32_t version);
// Never fails: what it cannot read leaves the root absent.
std::optional<ShapeRef> read_root_shape(TokenCursor& cursor, std::uint64_t count);

}  // namespace quillmont::brep_file
