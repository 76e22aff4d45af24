/*
 * Turns the text of a shape table, and the root reference, into shape records. parse_brep_shapes
 * tries each record first with the `_directly` functions, which scan raw bytes and answer false
 * for whatever they don't take; read_shape and its helpers then read that record again by tokens
 * and produce the error messages. Both ways append children and edge representations to two lists
 * shared by the whole table and note index ranges. Once the last record is in, shape numbers
 * become indices and the ranges become spans. read_root_shape needs the same record count, since
 * its number too counts back from the table's end.
 */
#include "quillmont-brep-file/shapes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "quillmont-brep-file/read_try.hpp"

namespace quillmont::brep_file {

namespace {

// A record number r of an edge representation names index max(r, 1) − 1.
std::size_t rep_index(std::int64_t r) {
    // Both 0 and 1 give index 0 and 5 gives 4, so unlike optional_index this cannot say "no
    // record". Clamping before the subtraction keeps a negative number from becoming a huge index
    // in the cast.
    return static_cast<std::size_t>(std::max<std::int64_t>(r, 1) - 1);
}

// A location, surface or triangulation number names index r − 1 when r > 0, else nothing.
std::optional<std::size_t> optional_index(std::int64_t r) {
    // Number 1 is index 0, and 0 or less is nothing. The index is not compared with a table's size
    // here: 7 becomes 6 even if the table holds three entries, which is why names_location tests
    // it again.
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

// Sets the tolerance and point, then walks the representations just to find where they end. The
// format gives no lengths, so each kind's exact number of values has to be consumed or the flags
// after them would be looked for in the wrong place.
ReadResult<void> read_vertex(TokenCursor& cursor, BrepShape& shape) {
    // The tolerance and the point.
    double reals[4];
    // The tolerance comes first, then x, y and z; a run of fewer than four reals is an error, and
    // the shape is left untouched.
    if (take_reals(cursor, reals, 4) != 4) return tl::unexpected(real_error(cursor, "a vertex"));
    shape.tolerance = reals[0];
    shape.point = Vec3{reals[1], reals[2], reals[3]};
    // Point representations are read over: nothing downstream uses them.
    while (true) {
        // A parameter stands before every kind, the closing 0 included, so it is read before the
        // kind is known.
        QM_TRY_REAL(parameter, cursor, "a vertex representation");
        (void)parameter;
        // Taken before the kind is consumed, so that the message about an unknown kind names the
        // line the kind stands on.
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

// Serves kinds 2 and 3, which differ by the second curve alone. The order of the reads is the
// order in the text: curve, second curve, surface, location, range, and for version 2 four more
// reals.
ReadResult<EdgeRep::CurveOnSurface> read_curve_on_surface(TokenCursor& cursor, bool two_curves,
                                                          std::uint32_t version) {
    EdgeRep::CurveOnSurface rep;
    QM_TRY_REP_NUMBER(pcurve, cursor, "a curve");
    rep.pcurve = pcurve;
    if (two_curves) {
        // This number may have a continuity code glued to its end, which a plain integer read is
        // not made for.
        QM_TRY_ASSIGN(second, read_index_with_continuity(cursor, "a curve"));
        // The same mapping as rep_index: 0 and 1 both give index 0, and 9 gives 8. Testing for 0
        // first avoids subtracting below it.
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
    // The four reals are dropped but must be consumed: left in place, the first of them would be
    // taken for the next representation's kind.
    if (version == 2) {
        for (int i = 0; i < 4; ++i) QM_TRY(read_real(cursor, "the curve's ends"));
    }
    return rep;
}

// Where each record's children and edge representations lie in the table's lists, while the
// lists still grow.
struct ListRanges {
    // Half-open positions, not pointers, because a growing vector moves its elements. A record
    // that isn't an edge keeps 0 to 0 for its representations, which later yields an empty span.
    std::size_t children_first = 0, children_end = 0;
    std::size_t reps_first = 0, reps_end = 0;
};

// Appends representations until a kind of 0. An error leaves those already appended in `reps`;
// that does no harm to the result, since the error ends the whole parse.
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
                // Pushed after the last field is read: the macros return on failure, so the list
                // never receives a half-read curve.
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
                // The continuity and both locations are consumed for their place in the text; the
                // two surface indices are what is kept.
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
                EdgeRep::PolygonRep rep;
                QM_TRY_ASSIGN(polygon, read_int(cursor, "a polygon"));
                // Polygon and triangulation numbers are kept as written, not turned into indices
                // as curves and surfaces are: a 4 in the text stays 4 here.
                rep.polygon = polygon;
                // Kind 7 takes both branches, so its order is polygon, second polygon,
                // triangulation, location. Kind 6 skips the second polygon and kind 5 skips both.
                if (kind == 7) {
                    QM_TRY_ASSIGN(polygon2, read_int(cursor, "a polygon"));
                    rep.polygon2 = polygon2;
                }
                if (kind != 5) {
                    QM_TRY_ASSIGN(triangulation, read_int(cursor, "a triangulation"));
                    rep.triangulation = triangulation;
                }
                QM_TRY(read_int(cursor, "a location"));
                reps.push_back({rep});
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
    // These two flags are not stored, but they stand between the tolerance and the degenerated
    // flag and have to be read past.
    QM_TRY_INT(same_parameter, cursor, "an edge");
    QM_TRY_INT(same_range, cursor, "an edge");
    (void)same_parameter;
    (void)same_range;
    QM_TRY_INT(degenerated, cursor, "an edge");
    shape.degenerated = degenerated != 0;
    // The list already holds the representations of earlier edges, so this edge's share begins at
    // the present size. If 40 are there and three are read, the range is 40 to 43.
    ranges.reps_first = reps.size();
    QM_TRY(read_edge_reps(cursor, reps, version));
    ranges.reps_end = reps.size();
    return {};
}

ReadResult<void> read_face(TokenCursor& cursor, BrepShape& shape) {
    QM_TRY_INT(form, cursor, "a face");
    // Form 2 is a face with a triangulation alone: no tolerance, surface or location follows, and
    // the shape keeps its defaults for them. Any other form is the natural restriction flag.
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
    // A surface number of 0 means no surface, hence optional_index and not rep_index, which would
    // name the first surface. face_geometry_per_shape relies on this difference.
    shape.surface = optional_index(surface);
    shape.location = location;
    // The triangulation is optional, so the next token is looked at without being consumed. It
    // cannot be confused with the flags, which are seven characters long and made of 0 and 1.
    if (const BrepToken* next = cursor.peek(); next != nullptr && next->text == "2") {
        cursor.advance();
        QM_TRY_ASSIGN(triangulation, read_count(cursor, "a triangulation"));
        shape.triangulation = optional_index(triangulation);
    }
    return {};
}

// The flag values are not kept. Their fixed form serves as a check that the reader is still in
// step after a vertex, edge or face body of varying length.
bool is_flags_token(std::string_view text) {
    return text.size() == 7 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
}

// The orientation mark of a reference token, and the rest of it.
std::pair<Orientation, std::string_view> split_orientation(std::string_view text, bool marks_ie) {
    // "-12" gives Reversed and "12"; "12" without a mark gives Forward and the whole text. When
    // marks_ie is false, "i7" comes back as Forward with the letter still in front, for the number
    // parse to judge.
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

// Reads pairs of tokens, a marked shape number and a location number, until a `*` stands where a
// pair would begin. A list with nothing before the `*` is valid and appends nothing.
ReadResult<void> read_children(TokenCursor& cursor, std::vector<ShapeRef>& children) {
    while (true) {
        if (cursor.at_end()) return tl::unexpected(end_of_file_error("a shape reference or `*`"));
        // Copied before advance() moves the cursor on: the mark, the digits and the error message
        // all still need this token.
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
    // Vertices, edges and faces have a body of their own between kind and flags; for the other
    // kinds the flags follow at once.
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

// The records of the table read straight from the text (DirectText): the same values as
// read_shape's for the forms writers give, and false for anything else, which read_shape then
// reads again from the record's first token.

[[gnu::always_inline]] inline bool take_kind(DirectText& text, ShapeKind& kind) {
    // Requiring whitespace after the two characters refuses a longer word that merely begins with
    // a kind's code.
    if (!text.open() || !is_space_byte(static_cast<unsigned char>(text.at[2]))) return false;
    const auto code = shape_kind_code(std::string_view(text.at, 2));
    if (!code) return false;
    kind = *code;
    // Leaves text.at on the first byte of the next token. The functions after this one test that
    // byte directly, so whatever moves text.at has to skip the spaces too.
    text.at = skip_spaces(text.at + 2, text.end);
    return true;
}

// A location number, as QM_TRY_LOCATION reads it.
[[gnu::always_inline]] inline bool take_location(DirectText& text,
                                                 std::optional<std::size_t>& location) {
    std::int64_t number;
    if (!text.take_int(number)) return false;
    location = optional_index(number);
    return true;
}

// An edge representation's record number, as QM_TRY_REP_NUMBER reads it.
[[gnu::always_inline]] inline bool take_rep_number(DirectText& text, std::size_t& index) {
    std::int64_t number;
    if (!text.take_count(number)) return false;
    index = rep_index(number);
    return true;
}

// The digits from p on, 18 at most as take_short_int's (no overflow): their value, and p past
// them. The 8 bytes from p on must be readable.
[[gnu::always_inline]] inline std::uint64_t scan_digits(const char*& p) {
    // Shape numbers are mostly a few digits: a run shorter than eight is read at once, moved
    // to the top bytes with zeros before it.
    std::uint64_t bytes;
    // The first character lands in the lowest byte, as on a little-endian machine; the run length
    // and the shifts below depend on that.
    std::memcpy(&bytes, p, 8);
    if (const std::uint64_t flags = non_digit_bytes(bytes); flags != 0) {
        const auto run = static_cast<unsigned>(std::countr_zero(flags)) >> 3;
        // Without a digit p stays where it was, which is how callers tell "no number" from the
        // number 0. It also keeps the shift below from being 64 bits, which is undefined for a
        // 64-bit value.
        if (run == 0) return 0;
        p += run;
        // For "42 " the run is 2: the bytes shift up by 48 bits, so '4' and '2' take the top two
        // places, and the pattern shifted down by 16 fills the six lower ones with '0'. The eight
        // characters then read "00000042", which is 42.
        return eight_digits_value((bytes << (8 * (8 - run))) |
                                  (0x3030303030303030ull >> (8 * run)));
    }
    const char* const first = p;
    std::uint64_t value = 0;
    // Eighteen digits stay below 10^18 and fit in 64 bits. With a nineteenth, p stops on a digit,
    // the callers' test for whitespace fails, and the record goes to the token reader.
    for (; p - first < 18; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    return value;
}

// read_index_with_continuity's digits, with or without a continuity code glued to their end.
[[gnu::always_inline]] inline bool take_index_with_continuity(DirectText& text,
                                                              std::uint64_t& out) {
    if (!text.open()) return false;
    const char* p = text.at;
    const std::uint64_t value = scan_digits(p);
    if (p == text.at) return false;
    // Digits may be followed by whitespace, or by a two-character continuity code and then
    // whitespace. text.at moves only once the whole token is accepted.
    if (!is_space_byte(static_cast<unsigned char>(*p))) {
        if (!is_continuity_code(std::string_view(p, 2)) ||
            !is_space_byte(static_cast<unsigned char>(p[2]))) {
            return false;
        }
        p += 2;
    }
    out = value;
    text.at = skip_spaces(p, text.end);
    return true;
}

// Takes the same values in the same order as read_vertex, so a change to one belongs in the other.
// A false return may leave the shape partly filled; parse_brep_shapes replaces it before reading
// the record again.
bool read_vertex_directly(DirectText& text, BrepShape& shape) {
    double reals[4];
    if (text.take_reals(reals, 4) != 4) return false;
    shape.tolerance = reals[0];
    shape.point = Vec3{reals[1], reals[2], reals[3]};
    while (true) {
        double parameter;
        std::int64_t kind;
        if (!text.take_real(parameter) || !text.take_int(kind)) return false;
        std::int64_t ignored;
        switch (kind) {
            case 0:
                return true;
            case 1:
                if (!text.take_int(ignored) || !text.take_int(ignored)) return false;
                break;
            case 2:
                if (!text.take_int(ignored) || !text.take_int(ignored) || !text.take_int(ignored)) {
                    return false;
                }
                break;
            case 3:
                if (!text.take_real(parameter) || !text.take_int(ignored) ||
                    !text.take_int(ignored)) {
                    return false;
                }
                break;
            default:
                return false;
        }
    }
}

// The direct twin of read_edge_reps and bound to the same layout. On false, representations
// already pushed stay in `reps`, and the caller cuts the list back to its earlier size.
bool read_edge_reps_directly(DirectText& text, std::vector<EdgeRep>& reps, std::uint32_t version) {
    while (true) {
        std::int64_t kind;
        if (!text.take_int(kind)) return false;
        switch (kind) {
            case 0:
                return true;
            case 1: {
                EdgeRep::Curve3d rep;
                // The operands run left to right and stop at the first failure, so their order is
                // the order of the fields in the text and must not be rearranged.
                if (!take_rep_number(text, rep.curve) || !take_location(text, rep.location) ||
                    !text.take_real(rep.first) || !text.take_real(rep.last)) {
                    return false;
                }
                reps.push_back({rep});
                break;
            }
            case 2:
            case 3: {
                EdgeRep::CurveOnSurface rep;
                if (!take_rep_number(text, rep.pcurve)) return false;
                if (kind == 3) {
                    std::uint64_t second;
                    if (!take_index_with_continuity(text, second)) return false;
                    // `second` is unsigned, so 0 − 1 would wrap to the largest value; 0 gives
                    // index 0 instead, as in read_curve_on_surface.
                    rep.pcurve2 = static_cast<std::size_t>(second == 0 ? 0 : second - 1);
                }
                if (!take_rep_number(text, rep.surface) || !take_location(text, rep.location) ||
                    !text.take_real(rep.first) || !text.take_real(rep.last)) {
                    return false;
                }
                if (version == 2) {
                    double ends;
                    for (int i = 0; i < 4; ++i) {
                        if (!text.take_real(ends)) return false;
                    }
                }
                reps.push_back({rep});
                break;
            }
            case 4: {
                std::size_t surface1, surface2;
                std::int64_t location;
                if (!text.take_word(2,
                                    [](const char* at) {
                                        return is_continuity_code(std::string_view(at, 2));
                                    }) ||
                    !take_rep_number(text, surface1) || !text.take_int(location) ||
                    !take_rep_number(text, surface2) || !text.take_int(location)) {
                    return false;
                }
                reps.push_back({EdgeRep::Regularity{surface1, surface2}});
                break;
            }
            case 5:
            case 6:
            case 7: {
                // Polygons, a triangulation but for 5, and a location, as read_edge_reps.
                EdgeRep::PolygonRep rep;
                std::int64_t location;
                // Each `kind` test guards its read: a number the kind doesn't have is not
                // consumed, and its field keeps the default. Kind 5 reads two numbers here, kind 6
                // three and kind 7 four.
                if (!text.take_int(rep.polygon) || (kind == 7 && !text.take_int(rep.polygon2)) ||
                    (kind != 5 && !text.take_int(rep.triangulation)) || !text.take_int(location)) {
                    return false;
                }
                reps.push_back({rep});
                break;
            }
            default:
                // No message is made here: read_edge_reps meets the same kind on the second
                // reading and reports it with its line.
                return false;
        }
    }
}

// Follows read_face branch by branch. The tolerance and location go straight into the shape, so a
// later failure leaves them set until the caller resets it.
bool read_face_directly(DirectText& text, BrepShape& shape) {
    std::int64_t form;
    if (!text.take_int(form)) return false;
    std::int64_t triangulation;
    if (form == 2) {
        if (!text.take_count(triangulation)) return false;
        shape.triangulation = optional_index(triangulation);
        return true;
    }
    shape.natural_restriction = form != 0;
    std::int64_t surface;
    if (!text.take_real(shape.tolerance) || !text.take_int(surface) ||
        !take_location(text, shape.location)) {
        return false;
    }
    shape.surface = optional_index(surface);
    // A lone "2" before the flags names a triangulation.
    if (!text.open()) return false;
    if (text.at[0] == '2' && is_space_byte(static_cast<unsigned char>(text.at[1]))) {
        text.at = skip_spaces(text.at + 1, text.end);
        if (!text.take_count(triangulation)) return false;
        shape.triangulation = optional_index(triangulation);
    }
    return true;
}

// '0' is 0x30 and '1' is 0x31, differing in the lowest bit alone. The mask clears that bit in
// seven bytes, so both compare as 0x30, while '2' (0x32) fails. Its top byte is zero, which leaves
// the eighth character out of the comparison.
[[gnu::always_inline]] inline bool take_flags(DirectText& text) {
    return text.take_word(7, [](const char* at) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        // Seven bytes of '0' or '1'; the eighth is the whitespace after them.
        return (bytes & 0x00FEFEFEFEFEFEFEull) == 0x0030303030303030ull;
    });
}

// Matches read_children with its four marks, a missing one meaning Forward. Shape numbers are
// stored as written here too; parse_brep_shapes converts them whichever way the record was read.
bool read_children_directly(DirectText& text, std::vector<ShapeRef>& children) {
    while (true) {
        if (!text.open()) return false;
        const char* p = text.at;
        if (*p == '*') {
            if (!is_space_byte(static_cast<unsigned char>(p[1]))) return false;
            text.at = skip_spaces(p + 1, text.end);
            return true;
        }
        Orientation orientation = Orientation::Forward;
        switch (*p) {
            case '+':
                ++p;
                break;
            case '-':
                orientation = Orientation::Reversed;
                ++p;
                break;
            case 'i':
                orientation = Orientation::Internal;
                ++p;
                break;
            case 'e':
                orientation = Orientation::External;
                ++p;
                break;
            default:
                break;
        }
        const char* const digits = p;
        const std::uint64_t written = scan_digits(p);
        // Refuses a mark with no digits after it, a number with something glued to its end, and
        // one of more than 18 digits.
        if (p == digits || !is_space_byte(static_cast<unsigned char>(*p))) return false;
        text.at = skip_spaces(p, text.end);
        std::optional<std::size_t> location;
        if (!take_location(text, location)) return false;
        children.push_back({static_cast<std::size_t>(written), orientation, location});
    }
}

// Reads kind, body, flags and children in read_shape's order. On false, `shape`, `range` and the
// tails of both lists may hold parts of the record, and undoing that is left to the caller.
bool read_shape_directly(DirectText& text, std::uint32_t version, ShapeLists& lists,
                         ListRanges& ranges, BrepShape& shape) {
    ShapeKind kind;
    if (!take_kind(text, kind)) return false;
    shape.kind = kind;
    switch (kind) {
        case ShapeKind::Vertex:
            if (!read_vertex_directly(text, shape)) return false;
            break;
        case ShapeKind::Edge: {
            std::int64_t same_parameter, same_range, degenerated;
            if (!text.take_real(shape.tolerance) || !text.take_int(same_parameter) ||
                !text.take_int(same_range) || !text.take_int(degenerated)) {
                return false;
            }
            shape.degenerated = degenerated != 0;
            ranges.reps_first = lists.edge_reps.size();
            if (!read_edge_reps_directly(text, lists.edge_reps, version)) return false;
            ranges.reps_end = lists.edge_reps.size();
            break;
        }
        case ShapeKind::Face:
            if (!read_face_directly(text, shape)) return false;
            break;
        default:
            break;
    }
    if (!take_flags(text)) return false;
    ranges.children_first = lists.children.size();
    if (!read_children_directly(text, lists.children)) return false;
    ranges.children_end = lists.children.size();
    return true;
}

}  // namespace

// Returns the records in the order written, with children as indices into the same table. The
// first record that read_shape refuses ends the parse with its error; a count of 0 gives an empty
// table.
ReadResult<ShapeTable> parse_brep_shapes(TokenCursor& cursor, std::uint64_t count,
                                         std::uint32_t version) {
    std::vector<BrepShape> shapes;
    std::vector<ListRanges> ranges;
    // The shortest record is a kind, its flags and "*".
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, cursor.remaining_at_most() / 3));
    // The count comes from the text, so the reservation is bounded by what the text can hold: a
    // count of 1,000,000 with remaining_at_most() at 300 reserves 100 records.
    shapes.reserve(most);
    ranges.reserve(most);
    // All records' lists in two arrays: a table of many small records does not allocate per
    // record, nor free per record when the document goes.
    auto lists = std::make_shared<ShapeLists>();
    // Room for the children and representations of a table of the usual shape (edges use two
    // vertices, wires a few edges, faces a wire or two), within what the text left can hold
    // beyond the three tokens of each record: an array grown by doubling copies what it holds
    // and touches twice its pages.
    const std::size_t spare = cursor.remaining_at_most() - 3 * most;
    // With 900 remaining and a count of 100, `most` is 100 and `spare` 600: room is made for 200
    // children and 100 representations. `spare` cannot wrap below zero, as `most` is at most a
    // third of what remains.
    lists->children.reserve(std::min(spare / 2, 2 * most));  // a reference and a location
    lists->edge_reps.reserve(std::min(spare / 3, most));     // a polygon's kind and two numbers
    DirectText text;
    bool direct = start_direct(cursor, text);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Both references hold for this turn of the loop; the next emplace_back may move the
        // elements.
        BrepShape& shape = shapes.emplace_back();
        ListRanges& range = ranges.emplace_back();
        if (direct) {
            // The start of the record and both list sizes are noted before the attempt, since they
            // are what a failed one is rolled back to.
            const char* const first = text.at;
            const std::size_t children = lists->children.size();
            const std::size_t reps = lists->edge_reps.size();
            // A direct read advances `text` and not the cursor, which falls behind until
            // resume_cursor brings it to a given position.
            if (read_shape_directly(text, version, *lists, range, shape)) continue;
            // The record again from its first token, as though the direct read never began.
            lists->children.erase(lists->children.begin() + children, lists->children.end());
            lists->edge_reps.erase(lists->edge_reps.begin() + reps, lists->edge_reps.end());
            // read_face sets some fields in some branches only, such as the triangulation, so a
            // value left from the failed attempt could survive the second reading.
            shape = BrepShape{};
            range = ListRanges{};
            resume_cursor(cursor, first);
        }
        QM_TRY(read_shape(cursor, version, *lists, range, shape));
        // Direct reading is tried again from where the token reader stopped, so one unusual record
        // does not slow down the rest of the table.
        direct = start_direct(cursor, text);
    }
    // If the last record was read directly, the cursor still stands before it; whoever reads on
    // with the cursor, as read_root_shape does, needs it past the table.
    if (direct) resume_cursor(cursor, text.at);
    // Shape numbers count from the end of the table: w names index c − w.
    const std::size_t c = shapes.size();
    for (ShapeRef& ref : lists->children) {
        // Tested before the subtraction, which is unsigned and would wrap. With 10 records, 10
        // becomes index 0 and 1 becomes 9. A written 0 becomes 10, one past the end, which the
        // walks in shape_tree.cpp skip.
        if (ref.shape > c) {
            return tl::unexpected(
                fmt::format("a shape refers to {}, past the {} written", ref.shape, c));
        }
        ref.shape = c - ref.shape;
    }
    // The lists are complete: the spans may point into them now.
    for (std::size_t i = 0; i < c; ++i) {
        const ListRanges& r = ranges[i];
        // From here on neither list may grow or shrink, as that could leave the spans pointing at
        // freed memory.
        shapes[i].children = std::span<const ShapeRef>(lists->children)
                                 .subspan(r.children_first, r.children_end - r.children_first);
        shapes[i].edge_reps = std::span<const EdgeRep>(lists->edge_reps)
                                  .subspan(r.reps_first, r.reps_end - r.reps_first);
    }
    // Moving the shared pointer leaves the arrays where they are, so the spans stay valid for as
    // long as something owns the lists.
    return ShapeTable{std::move(shapes), std::move(lists)};
}

// Every failure to find a root gives an empty result and no message. The number counts from the
// table's end: with a count of 10, "+1" is index 9, the last record.
std::optional<ShapeRef> read_root_shape(TokenCursor& cursor, std::uint64_t count) {
    if (cursor.at_end()) return std::nullopt;
    const BrepToken token = cursor.next;
    cursor.advance();
    // Only + and - count as marks for the root, unlike in a list of children.
    const auto [orientation, digits] = split_orientation(token.text, false);
    const auto written = parse_unsigned(digits);
    if (!written) return std::nullopt;
    std::optional<std::size_t> location;
    // A location that cannot be read does not discard the root; it is returned without one, which
    // reference_location treats as the identity.
    if (auto number = read_int(cursor, "a location")) location = optional_index(*number);
    // Keeps the subtraction below from wrapping. A written 0 passes and gives `count`, one past
    // the last record, for which walk_shape_tree returns no nodes.
    if (*written > count) return std::nullopt;
    return ShapeRef{static_cast<std::size_t>(count - *written), orientation, location};
}

}  // namespace quillmont::brep_file
