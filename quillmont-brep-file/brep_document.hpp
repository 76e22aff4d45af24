#pragma once
// A parsed BRep text document: one table per section, in file order, and the root reference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmont-brep-file/polygon_sections.hpp"
#include "quillmont-brep-file/records.hpp"
#include "quillmont-brep-file/scanner.hpp"
#include "quillmont-brep-file/shapes.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

// Record n of a section is index n − 1 of its table; the TShapes table alone is referenced
// from its end. Nothing points into the text.
struct BrepDocument {
    std::uint32_t version = 1;
    std::vector<Transform> locations;
    std::vector<CurveRecord> curves2d;
    std::vector<CurveRecord> curves;
    std::vector<SurfaceRecord> surfaces;
    std::vector<Polygon3d> polygons3d;
    std::vector<PolygonOnTriangulation> polygons_on_triangulations;
    std::vector<Triangulation> triangulations;
    std::vector<BrepShape> shapes;
    // The lists the shapes' children and edge representations view; copies of the document
    // share them.
    std::shared_ptr<const ShapeLists> shape_lists;
    std::optional<ShapeRef> root;
};

// Files from this size on read their sections before TShapes on worker threads.
inline constexpr std::size_t kThreadedReadBytes = std::size_t{256} << 10;

struct BrepReadOptions {
    // Threads that may read the sections of a large file: 1 for the calling thread alone, 0
    // for as many as the machine runs at once. The document is the same either way. Workers,
    // once asked for, stay for the life of the process.
    unsigned threads = 1;
    std::size_t threaded_from_bytes = kThreadedReadBytes;
};

// The whole document, or the text of the first error (no partial document).
ReadResult<BrepDocument> parse_brep_document(std::string_view text,
                                             const BrepReadOptions& options = {});

ReadResult<std::vector<SurfaceRecord>> read_surface_table(TokenCursor& cursor, std::uint64_t count);

}  // namespace quillmont::brep_file
