#include "quillmont-brep-file/shapes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quillmont-brep-file/read_try.hpp"

namespace quillmont::brep_file {

namespace {

// A record number r of an edge representation names index max(r, 1) − 1.
std::size_t rep_index(std::int64_t r) {
    return static_cast<std::size_t>(std::max<std::int64_t>(r, 1) - 1);
}

// A location, surface or triangulation number names index r − 1 when r > 0, else nothing.
std::optional<std::size_t> optional_index(std::int64_t r) {
    if (r <= 0) return std::nullopt;
    return static_cast<std::size_t>(r - 1);
}

// A location number into a new std::optional<std::size_t> `var`.
#define QM_TRY_LOCATION(var, cursor)                  \
    QM_TRY_INT(var##_number, (cursor), "a location"); \
    const std::optional<std::size_t> var = optional_index(var##_number)

// An edge representation's record number into a new std::size_t `var`.
#define QM_TRY_REP_NUMBER(var, cursor, label)      \
    QM_TRY_COUNT(var##_number, (cursor), (label)); \
    const std::size_t var = rep_index(var##_number)

ReadResult<void> read_vertex(TokenCursor& cursor, BrepShape& shape) {
    // The tolerance and the point.
    double reals[4];
    if (take_reals(cursor, reals, 4) != 4) return tl::unexpected(real_error(cursor, "a vertex"));
    shape.tolerance = reals[0];
    shape.point = Vec3{reals[1], reals[2], reals[3]};
    // Point representations are read over: nothing downstream uses them.
    while (true) {
        QM_TRY_REAL(parameter, cursor, "a vertex representation");
        (void)parameter;
        const TokenLine line = cursor.next_line();
        QM_TRY_INT(kind, cursor, "a vertex representation");
        switch (kind) {
            case 0:
                return {};
            case 1:
                QM_TRY(read_int(cursor, "a curve"));
                QM_TRY(read_int(cursor, "a location"));
                break;
            case 2:
                QM_TRY(read_int(cursor, "a curve"));
                QM_TRY(read_int(cursor, "a surface"));
                QM_TRY(read_int(cursor, "a location"));
                break;
            case 3:
                QM_TRY(read_real(cursor, "a parameter"));
                QM_TRY(read_int(cursor, "a surface"));
                QM_TRY(read_int(cursor, "a location"));
                break;
            default:
                return tl::unexpected(
                    fmt::format("line {}: {} is not a kind of vertex representation", line, kind));
        }
    }
}

ReadResult<EdgeRep::CurveOnSurface> read_curve_on_surface(TokenCursor& cursor, bool two_curves,
                                                          std::uint32_t version) {
    EdgeRep::CurveOnSurface rep;
    QM_TRY_REP_NUMBER(pcurve, cursor, "a curve");
    rep.pcurve = pcurve;
    if (two_curves) {
        QM_TRY_ASSIGN(second, read_index_with_continuity(cursor, "a curve"));
        rep.pcurve2 = static_cast<std::size_t>(second == 0 ? 0 : second - 1);
    }
    QM_TRY_REP_NUMBER(surface, cursor, "a surface");
    QM_TRY_LOCATION(location, cursor);
    QM_TRY_REAL(first, cursor, "a range");
    QM_TRY_REAL(last, cursor, "a range");
    rep.surface = surface;
    rep.location = location;
    rep.first = first;
    rep.last = last;
    if (version == 2) {
        for (int i = 0; i < 4; ++i) QM_TRY(read_real(cursor, "the curve's ends"));
    }
    return rep;
}

// Where each record's children and edge representations lie in the table's lists, while the
// lists still grow.
struct ListRanges {
    std::size_t children_first = 0, children_end = 0;
    std::size_t reps_first = 0, reps_end = 0;
};

ReadResult<void> read_edge_reps(TokenCursor& cursor, std::vector<EdgeRep>& reps,
                                std::uint32_t version) {
    while (true) {
        const TokenLine line = cursor.next_line();
        QM_TRY_INT(kind, cursor, "an edge representation");
        switch (kind) {
            case 0:
                return {};
            case 1: {
                EdgeRep::Curve3d rep;
                QM_TRY_REP_NUMBER(curve, cursor, "a curve");
                QM_TRY_LOCATION(location, cursor);
                QM_TRY_REAL(first, cursor, "a range");
                QM_TRY_REAL(last, cursor, "a range");
                rep.curve = curve;
                rep.location = location;
                rep.first = first;
                rep.last = last;
                reps.push_back({rep});
                break;
            }
            case 2:
            case 3: {
                QM_TRY_ASSIGN(rep, read_curve_on_surface(cursor, kind == 3, version));
                reps.push_back({rep});
                break;
            }
            case 4: {
                QM_TRY(read_continuity(cursor, "a regularity"));
                QM_TRY_REP_NUMBER(surface1, cursor, "a surface");
                QM_TRY(read_int(cursor, "a location"));
                QM_TRY_REP_NUMBER(surface2, cursor, "a surface");
                QM_TRY(read_int(cursor, "a location"));
                reps.push_back({EdgeRep::Regularity{surface1, surface2}});
                break;
            }
            case 5:
            case 6:
            case 7: {
                // 5: polygon, location; 6: polygon, triangulation, location; 7: two polygons.
                const int polygons = kind == 7 ? 2 : 1;
                for (int i = 0; i < polygons; ++i) QM_TRY(read_int(cursor, "a polygon"));
                if (kind != 5) QM_TRY(read_int(cursor, "a triangulation"));
                QM_TRY(read_int(cursor, "a location"));
                reps.push_back({EdgeRep::PolygonRep{}});
                break;
            }
            default:
                return tl::unexpected(
                    fmt::format("line {}: {} is not a kind of edge representation", line, kind));
        }
    }
}

ReadResult<void> read_edge(TokenCursor& cursor, BrepShape& shape, std::uint32_t version,
                           std::vector<EdgeRep>& reps, ListRanges& ranges) {
    QM_TRY_REAL(tolerance, cursor, "an edge");
    shape.tolerance = tolerance;
    QM_TRY_INT(same_parameter, cursor, "an edge");
    QM_TRY_INT(same_range, cursor, "an edge");
    (void)same_parameter;
    (void)same_range;
    QM_TRY_INT(degenerated, cursor, "an edge");
    shape.degenerated = degenerated != 0;
    ranges.reps_first = reps.size();
    QM_TRY(read_edge_reps(cursor, reps, version));
    ranges.reps_end = reps.size();
    return {};
}

ReadResult<void> read_face(TokenCursor& cursor, BrepShape& shape) {
    QM_TRY_INT(form, cursor, "a face");
    if (form == 2) {
        QM_TRY_ASSIGN(triangulation, read_count(cursor, "a triangulation"));
        shape.triangulation = optional_index(triangulation);
        return {};
    }
    shape.natural_restriction = form != 0;
    QM_TRY_REAL(tolerance, cursor, "a face");
    QM_TRY_INT(surface, cursor, "a surface");
    QM_TRY_LOCATION(location, cursor);
    shape.tolerance = tolerance;
    shape.surface = optional_index(surface);
    shape.location = location;
    if (const BrepToken* next = cursor.peek(); next != nullptr && next->text == "2") {
        cursor.advance();
        QM_TRY_ASSIGN(triangulation, read_count(cursor, "a triangulation"));
        shape.triangulation = optional_index(triangulation);
    }
    return {};
}

bool is_flags_token(std::string_view text) {
    return text.size() == 7 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
}

// The orientation mark of a reference token, and the rest of it.
std::pair<Orientation, std::string_view> split_orientation(std::string_view text, bool marks_ie) {
    if (!text.empty()) {
        switch (text[0]) {
            case '+':
                return {Orientation::Forward, text.substr(1)};
            case '-':
                return {Orientation::Reversed, text.substr(1)};
            case 'i':
                if (marks_ie) return {Orientation::Internal, text.substr(1)};
                break;
            case 'e':
                if (marks_ie) return {Orientation::External, text.substr(1)};
                break;
            default:
                break;
        }
    }
    return {Orientation::Forward, text};
}

ReadResult<void> read_children(TokenCursor& cursor, std::vector<ShapeRef>& children) {
    while (true) {
        if (cursor.at_end()) return tl::unexpected(end_of_file_error("a shape reference or `*`"));
        const BrepToken token = cursor.next;
        cursor.advance();
        if (token.text == "*") return {};
        const auto [orientation, digits] = split_orientation(token.text, true);
        const auto written = parse_unsigned(digits);
        if (!written) {
            return tl::unexpected(
                fmt::format("line {}: `{}` is not a shape reference", token.line, token.text));
        }
        QM_TRY_LOCATION(location, cursor);
        // The written number stays in `shape` until the whole table is known.
        children.push_back({static_cast<std::size_t>(*written), orientation, location});
    }
}

// One record into `shape` (new); its children and edge representations are appended to
// `lists`.
ReadResult<void> read_shape(TokenCursor& cursor, std::uint32_t version, ShapeLists& lists,
                            ListRanges& ranges, BrepShape& shape) {
    if (cursor.at_end()) return tl::unexpected(end_of_file_error("a shape kind"));
    const BrepToken code = cursor.next;
    cursor.advance();
    const auto kind = shape_kind_code(code.text);
    if (!kind) {
        return tl::unexpected(
            fmt::format("line {}: `{}` is not a kind of shape", code.line, code.text));
    }
    shape.kind = *kind;
    switch (*kind) {
        case ShapeKind::Vertex:
            QM_TRY(read_vertex(cursor, shape));
            break;
        case ShapeKind::Edge:
            QM_TRY(read_edge(cursor, shape, version, lists.edge_reps, ranges));
            break;
        case ShapeKind::Face:
            QM_TRY(read_face(cursor, shape));
            break;
        default:
            break;
    }
    if (cursor.at_end()) return tl::unexpected(end_of_file_error("a shape's flags"));
    const BrepToken flags = cursor.next;
    cursor.advance();
    if (!is_flags_token(flags.text)) {
        return tl::unexpected(fmt::format(
            "line {}: expected a shape's flags, found `{}` \u2014 this reader lost its place "
            "somewhere in the {} above it",
            flags.line, flags.text, shape_kind_name(*kind)));
    }
    ranges.children_first = lists.children.size();
    QM_TRY(read_children(cursor, lists.children));
    ranges.children_end = lists.children.size();
    return {};
}

}  // namespace

ReadResult<ShapeTable> parse_brep_shapes(TokenCursor& cursor, std::uint64_t count,
                                         std::uint32_t version) {
    std::vector<BrepShape> shapes;
    std::vector<ListRanges> ranges;
    // The shortest record is a kind, its flags and "*".
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, cursor.remaining_at_most() / 3));
    shapes.reserve(most);
    ranges.reserve(most);
    // All records' lists in two arrays: a table of many small records does not allocate per
    // record, nor free per record when the document goes.
    auto lists = std::make_shared<ShapeLists>();
    for (std::uint64_t i = 0; i < count; ++i) {
        QM_TRY(read_shape(cursor, version, *lists, ranges.emplace_back(), shapes.emplace_back()));
    }
    // Shape numbers count from the end of the table: w names index c − w.
    const std::size_t c = shapes.size();
    for (ShapeRef& ref : lists->children) {
        if (ref.shape > c) {
            return tl::unexpected(
                fmt::format("a shape refers to {}, past the {} written", ref.shape, c));
        }
        ref.shape = c - ref.shape;
    }
    // The lists are complete: the spans may point into them now.
    for (std::size_t i = 0; i < c; ++i) {
        const ListRanges& r = ranges[i];
        shapes[i].children = std::span<const ShapeRef>(lists->children)
                                 .subspan(r.children_first, r.children_end - r.children_first);
        shapes[i].edge_reps = std::span<const EdgeRep>(lists->edge_reps)
                                  .subspan(r.reps_first, r.reps_end - r.reps_first);
    }
    return ShapeTable{std::move(shapes), std::move(lists)};
}

std::optional<ShapeRef> read_root_shape(TokenCursor& cursor, std::uint64_t count) {
    if (cursor.at_end()) return std::nullopt;
    const BrepToken token = cursor.next;
    cursor.advance();
    const auto [orientation, digits] = split_orientation(token.text, false);
    const auto written = parse_unsigned(digits);
    if (!written) return std::nullopt;
    std::optional<std::size_t> location;
    if (auto number = read_int(cursor, "a location")) location = optional_index(*number);
    if (*written > count) return std::nullopt;
    return ShapeRef{static_cast<std::size_t>(count - *written), orientation, location};
}

}  // namespace quillmont::brep_file
