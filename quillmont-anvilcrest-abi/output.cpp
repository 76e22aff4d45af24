/*
 * Turns solids and profiles into the text of a STEP, SAT, BRep or SVG file. The operations share
 * one shape: refuse bad arguments, gather the bodies with whatever colours or placements the
 * format takes, call the format's writer, and put the operation's name before the writer's message
 * when it fails. The two STEP operations also share the choice of schema, which depends on whether
 * a solid is coloured and decides in turn whether colours are written. BRep output first corrects
 * loop directions on copies, so the solids passed in are not changed.
 */
#include "quillmont-anvilcrest-abi/output.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-acis/write/sat_write.hpp"
#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/loop_orientation.hpp"
#include "quillmont-step/registry.hpp"
#include "quillmont-svg/drawing.hpp"
#include "quillmont-svg/svg_writer.hpp"

namespace quillmont::anvilcrest {

namespace {

std::optional<step::StepRgb> to_step(const std::optional<Rgb>& c) {
    if (!c) return std::nullopt;
    return step::StepRgb{c->r, c->g, c->b};
}

// Builds the colours of one solid after another and stops at the first that has some. The answer
// only steers the default schema in choose_step_schema.
bool any_coloured(const std::vector<const AbiSolid*>& solids) {
    for (const AbiSolid* s : solids)
        if (!step::step_colours_empty(edge_colours_for_step(*s))) return true;
    return false;
}

// Text of nothing but white space comes back empty, which choose_step_schema treats the same as no
// schema given.
std::string trimmed(const std::string& text) {
    const char* ws = " \t\r\n\f\v";
    const std::size_t a = text.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    const std::size_t b = text.find_last_not_of(ws);
    return text.substr(a, b - a + 1);
}

std::uint8_t svg_channel(double v) {
    // fmax returns its other argument when one is NaN, so a NaN channel becomes 0 here and the
    // cast below stays within range. An input of 0.5 gives 127.5 and rounds to 128.
    const double c = std::fmin(std::fmax(v, 0.0), 1.0) * 255.0;
    const double r = std::round(c);  // half away from zero
    return static_cast<std::uint8_t>(std::fmin(std::fmax(r, 0.0), 255.0));
}

SvgRgb svg_rgb(const Rgb& c) {
    return {svg_channel(c.r), svg_channel(c.g), svg_channel(c.b)};
}

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives 255, 128, 0. The
// top byte is ignored.
SvgRgb svg_rgb(std::uint32_t packed) {
    return {static_cast<std::uint8_t>((packed >> 16) & 0xFF),
            static_cast<std::uint8_t>((packed >> 8) & 0xFF),
            static_cast<std::uint8_t>(packed & 0xFF)};
}

}  // namespace

step::StepColours edge_colours_for_step(const AbiSolid& solid) {
    step::StepColours out;
    out.solid = to_step(solid.colour);
    out.faces.reserve(solid.face_colours.size());
    for (const auto& c : solid.face_colours) out.faces.push_back(to_step(c));
    // Either a colour for the edges as a whole or one on a single edge is enough. Without both,
    // the edge list stays empty and the edge map is not built.
    bool any_edge = solid.edge_colour.has_value();
    for (const auto& c : solid.edge_colours)
        if (c) any_edge = true;
    if (!any_edge) return out;
    const auto edge_of_trim = solid_edge_map(*solid.body);
    out.edges.reserve(edge_of_trim.size());
    for (const auto& e : edge_of_trim) {
        // A trim without an edge number still gets a blank entry, since the position in out.edges
        // is what ties a colour to its trim.
        if (!e) {
            out.edges.emplace_back();
            continue;
        }
        // edge_colours may be shorter than the edge numbering, so the index is tested first. With
        // two entries, edge 5 falls through to the colour for the edges as a whole, as does an
        // edge whose own entry is empty; that colour may be missing too, and the trim then stays
        // uncoloured.
        if (*e < solid.edge_colours.size() && solid.edge_colours[*e])
            out.edges.push_back(to_step(solid.edge_colours[*e]));
        else
            out.edges.push_back(to_step(solid.edge_colour));
    }
    return out;
}

bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    // Compares character ranges directly, so the answer does not depend on the locale and bytes
    // outside ASCII are refused.
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!letter(text[0])) return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Three cases, told apart by the trimmed text: nothing gives a default, a lone identifier names a
// built-in schema, and other text is read as EXPRESS source. The registry is local to the call, so
// the result carries the shared model with it.
AbiResult<ChosenSchema> choose_step_schema(const std::optional<std::string>& schema,
                                           bool needs_ap242, std::string_view op) {
    step::SchemaRegistry registry = step::SchemaRegistry::with_builtins();
    const std::string given = schema ? trimmed(*schema) : std::string();
    std::string name;
    if (given.empty()) {
        // needs_ap242 counts only here. A schema the caller gives is used even when the solids are
        // coloured, and the writing operations then test whether it can hold styles.
        name = needs_ap242 ? "ap242_managed_model_based_3d_engineering_mim_lf"
                           : "config_control_design";
    } else if (is_identifier(given)) {
        // Names are looked up in lower case, so CONFIG_CONTROL_DESIGN finds the built-in schema;
        // the message below repeats the caller's own spelling.
        name = express::ascii_lowered(given);
        if (registry.find(name) == nullptr)
            return abi_error(fmt::format("{}: schema: no built-in schema named {}", op, given));
    } else {
        // Text with a space, a hyphen or a line break is not an identifier and lands here, so a
        // mistyped name such as "my-schema" is reported as an error in EXPRESS source and not as
        // an unknown schema.
        auto registered = registry.register_express(given);
        if (!registered)
            return abi_error(
                fmt::format("{}: schema: {}", op, express::to_string(registered.error())));
        name = *registered;
    }
    express::SharedModel model = registry.get(name);
    if (!model) return abi_error(fmt::format("{}: schema: registered but not found", op));
    return ChosenSchema{std::move(model), std::move(name)};
}

AbiResult<std::uint8_t> read_step_unit(std::uint32_t unit) {
    // The range is tested before narrowing: 256 cast to eight bits would be 0 and pass for metres.
    if (unit > 2) return abi_error("step: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
    return static_cast<std::uint8_t>(unit);
}

AbiResult<std::string> abi_step(const std::vector<const AbiSolid*>& solids,
                                const std::optional<std::string>& schema, std::uint32_t unit) {
    if (solids.empty()) return abi_error("step: no solids");
    const bool coloured = any_coloured(solids);
    auto code = read_step_unit(unit);
    if (!code) return tl::unexpected(code.error());
    auto chosen = choose_step_schema(schema, coloured, "step");
    if (!chosen) return tl::unexpected(chosen.error());
    // Colours are left out, without an error, when the schema has no entities for styles. This
    // matters when the caller names such a schema for coloured solids.
    const bool styles = step::schema_has_style_entities(*chosen->model);
    std::vector<step::StepSolid> list;
    list.reserve(solids.size());
    for (const AbiSolid* s : solids)
        list.push_back({s->body.get(), styles ? edge_colours_for_step(*s) : step::StepColours{}});
    // A name is passed on only for a single solid that has one. Several solids, or one without a
    // name, go through step_write_body, and their names are not used.
    auto text = solids.size() == 1 && solids[0]->name
                    ? step::step_write_solids(list, *solids[0]->name, *chosen->model, *code)
                    : step::step_write_body(list, *chosen->model, *code);
    if (!text) return abi_error("step: " + step::step_write_error_message(text.error()));
    return std::move(*text);
}

AbiResult<std::string> abi_step_assembly(const std::vector<AbiStepPart>& parts,
                                         const std::vector<AbiStepPlacement>& placements,
                                         const std::optional<std::string>& schema,
                                         std::uint32_t unit) {
    if (parts.empty()) return abi_error("step_assembly: no parts");
    if (placements.empty()) return abi_error("step_assembly: no placements");
    std::vector<const AbiSolid*> solids;
    for (const auto& p : parts) solids.push_back(p.solid);
    const bool coloured = any_coloured(solids);
    std::vector<std::pair<std::uint64_t, Frame>> frames;
    frames.reserve(placements.size());
    // Frames are read before the unit and the schema, so a bad placement is reported before
    // EXPRESS source is parsed. Parts and placements are separate lists: a part used twice is one
    // entry in parts and two pairs here with the same part number.
    for (std::size_t j = 0; j < placements.size(); ++j) {
        auto frame =
            read_frame(placements[j].frame, 12, fmt::format("step_assembly: placement {}", j));
        if (!frame) return tl::unexpected(frame.error());
        frames.emplace_back(placements[j].part, *frame);
    }
    auto code = read_step_unit(unit);
    if (!code) return tl::unexpected(code.error());
    auto chosen = choose_step_schema(schema, coloured, "step_assembly");
    if (!chosen) return tl::unexpected(chosen.error());
    const bool styles = step::schema_has_style_entities(*chosen->model);
    std::vector<step::StepPart> list;
    list.reserve(parts.size());
    // A part's name comes from the AbiStepPart, not from the name its solid may carry.
    for (const auto& p : parts)
        list.push_back({p.name, p.solid->body.get(),
                        styles ? edge_colours_for_step(*p.solid) : step::StepColours{}});
    auto text = step::step_write_placed_solids(list, frames, *chosen->model, *code);
    if (!text) return abi_error("step_assembly: " + step::step_write_error_message(text.error()));
    return std::move(*text);
}

// Only the bodies and the unit reach the SAT writer; colours and names of the solids are not
// passed on.
AbiResult<std::string> abi_sat(const std::vector<const AbiSolid*>& solids, std::uint32_t unit) {
    if (solids.empty()) return abi_error("sat: no solids");
    if (unit > 2) return abi_error("sat: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
    std::vector<const TrimmedBrep*> bodies;
    bodies.reserve(solids.size());
    for (const AbiSolid* s : solids) bodies.push_back(s->body.get());
    auto text = acis::sat_write(bodies, static_cast<std::uint8_t>(unit));
    if (!text) return abi_error("sat: " + acis::sat_write_error_message(text.error()));
    return std::move(*text);
}

namespace {

// A solid's loops keep their roles (outer, hole) but not always a direction: the STEP and SAT
// writers orient each loop by its role in the face's (u, v). The BRep writer takes the loops of
// a body that does not say they are oriented as running counter-clockwise round their face in
// (u, v), outer ones counter-clockwise and holes clockwise, so a copy with the loops that run the
// other way turned is written instead (a fillet's corner ball whose loop ran clockwise was
// written as the seven eighths of its sphere outside the corner). None when no loop needs it.
std::optional<TrimmedBrep> loops_turned_to_their_roles(const TrimmedBrep& body) {
    // No result tells abi_brep to write the original body, which saves a clone for bodies already
    // marked as oriented.
    if (body.loops_oriented != 0) return std::nullopt;
    std::vector<std::uint64_t> turn;
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        const BrepFace& face = body.faces[f];
        for (const std::uint64_t l : face.loops) {
            // 1 when the loop agrees with its role on the face's side: the area is negated on a
            // reversed face.
            const std::uint8_t o = uv_loop_orientation(body, f, l);
            // A result of 2 is neither of the two directions the next test compares, so the loop
            // is left as it is.
            if (o == 2) continue;
            // A loop stays when its value is 1 on a forward face or 0 on a reversed one. A value
            // of 1 on a reversed face compares true with false, and the loop is turned.
            if ((o == 1) == (face.reversed == 0)) continue;
            turn.push_back(l);
        }
    }
    if (turn.empty()) return std::nullopt;
    TrimmedBrep out = trimmed_brep_clone(body);
    // A loop listed more than once must be turned once only, since a second turn would undo the
    // first.
    std::sort(turn.begin(), turn.end());
    turn.erase(std::unique(turn.begin(), turn.end()), turn.end());
    for (const std::uint64_t l : turn) {
        BrepLoop& loop = out.loops[l];
        // Turning a loop takes three changes that belong together: the order of its trims, the
        // direction flag of each trim, and the stored end pair of each trim. With one left out,
        // consecutive trims would no longer meet end to start.
        std::reverse(loop.trims.begin(), loop.trims.end());
        for (const std::uint64_t t : loop.trims) {
            if (t >= out.trims.size()) continue;
            out.trims[t].reversed = out.trims[t].reversed != 0 ? 0 : 1;
            // Not every trim need have an entry in trim_ends, so it is looked up with find, which
            // adds none.
            if (const auto ends = out.trim_ends.find(t); ends != out.trim_ends.end())
                std::swap(ends->second.first, ends->second.second);
        }
    }
    return out;
}

}  // namespace

AbiResult<std::string> abi_brep(const std::vector<const AbiSolid*>& solids) {
    if (solids.empty()) return abi_error("brep: no solids");
    // One turned copy per distinct body, so that a body given twice is still written once.
    std::vector<std::pair<const TrimmedBrep*, std::optional<TrimmedBrep>>> turned;
    // placed keeps pointers to the copies held inside turned. Room for one entry per solid is the
    // most the loop can use, so the vector does not reallocate and those pointers stay valid;
    // without this a later emplace_back could leave them dangling.
    turned.reserve(solids.size());
    std::vector<brep_file::PlacedBody> placed;
    placed.reserve(solids.size());
    for (const AbiSolid* s : solids) {
        const TrimmedBrep* body = s->body.get();
        // Bodies are matched by address, so solids that share one body share its copy, while equal
        // bodies at different addresses are handled separately.
        auto it = std::find_if(turned.begin(), turned.end(),
                               [&](const auto& t) { return t.first == body; });
        if (it == turned.end()) {
            turned.emplace_back(body, loops_turned_to_their_roles(*body));
            it = turned.end() - 1;
        }
        // Points to the turned copy if there is one, else to the solid's own body.
        placed.push_back({it->second ? &*it->second : body, Transform::identity()});
    }
    auto text = brep_file::merge_brep_shapes(placed);
    if (!text) return abi_error("brep: " + brep_file::brep_write_error_message(text.error()));
    return std::move(*text);
}

AbiResult<std::string> abi_svg(const std::vector<const AbiSolid*>& solids,
                               const std::vector<AbiSvgProfile>& profiles, const AbiSvgOptions& o) {
    if (solids.empty() && profiles.empty()) return abi_error("svg: no solids or profiles");
    const std::pair<const char*, double> numbers[] = {{"azimuth", o.azimuth},
                                                      {"elevation", o.elevation}};
    // The two angles may be negative, while the sizes below may not. Finiteness has to be tested
    // by itself there, because NaN < 0.0 is false.
    for (const auto& [name, v] : numbers)
        if (!std::isfinite(v)) return abi_error(fmt::format("svg: {} must be a number", name));
    const std::pair<const char*, double> sizes[] = {
        {"fov", o.fov},       {"width", o.width},         {"height", o.height},
        {"margin", o.margin}, {"tolerance", o.tolerance}, {"stroke_width", o.stroke_width}};
    for (const auto& [name, v] : sizes)
        if (!std::isfinite(v) || v < 0.0)
            return abi_error(fmt::format("svg: {} must be a number of 0 or more", name));
    // Negative values were refused above, so this leaves exactly 0 or the range 1 to 179: 0.5 is
    // refused, 1 is taken.
    if (o.fov > 179.0 || (o.fov > 0.0 && o.fov < 1.0))
        return abi_error("svg: fov must be 0 (orthographic) or between 1 and 179 degrees");
    // The low three bits choose line sets and the next one asks for flattening, so flags of 8
    // alone names no line set and is refused.
    if ((o.flags & 7u) == 0)
        return abi_error("svg: flags name no line set -- EDGES, CURVES or ISOCURVES");
    if (o.up > 1) return abi_error("svg: up must be 0 (Z) or 1 (Y)");

    SvgDocument doc;
    doc.view = SvgView{o.azimuth, o.elevation, o.fov, o.up == 1};
    // Zero stands for a default in width, height, tolerance and stroke width. A margin of 0 is
    // kept as 0.
    doc.width = o.width == 0.0 ? 1000.0 : o.width;
    doc.height = o.height == 0.0 ? 1000.0 : o.height;
    doc.margin = o.margin;
    doc.tolerance = o.tolerance == 0.0 ? 0.1 : o.tolerance;
    // All bits set means no background. White as 0x00FFFFFF is a different value and is painted.
    if (o.background != 0xFFFFFFFFu) doc.background = svg_rgb(o.background);
    doc.flatten = (o.flags & 8u) != 0;
    const double width = o.stroke_width == 0.0 ? 1.0 : o.stroke_width;
    for (std::size_t i = 0; i < solids.size(); ++i) {
        const AbiSolid& s = *solids[i];
        // The tolerance for edge curves follows the size of the solid and is separate from the
        // document's own: a size of 50 gives 0.005. Below a size of 0.00001 the floor of 1e-9
        // takes over, so that a tiny solid does not ask for a tolerance near zero.
        const double tolerance = std::fmax(1e-4 * brep_characteristic_size(*s.body), 1e-9);
        auto pieces = brep_edge_beziers(*s.body, tolerance);
        if (pieces.empty()) continue;
        SvgStroke stroke;
        stroke.width = width;
        // One stroke serves the whole group, so colours set on single edges or faces do not show.
        // The edge colour comes first, then the solid's, then the line colour from the options.
        if (s.edge_colour)
            stroke.color = svg_rgb(*s.edge_colour);
        else if (s.colour)
            stroke.color = svg_rgb(*s.colour);
        else
            stroke.color = svg_rgb(o.line_colour);
        SvgGroup& group = svg_add_group(doc, fmt::format("solid-{}", i), stroke);
        svg_group_extend_paths(group, pieces);
    }
    for (std::size_t j = 0; j < profiles.size(); ++j) {
        std::vector<BezierSegment> pieces;
        // The curves of every loop of the profile go into one list, hence one group and one stroke
        // per profile.
        for (const auto& loop : profile_to_curves(*profiles[j].profile))
            pieces.insert(pieces.end(), loop.begin(), loop.end());
        if (pieces.empty()) continue;
        SvgStroke stroke;
        stroke.width = width;
        stroke.color = profiles[j].colour ? svg_rgb(*profiles[j].colour) : svg_rgb(o.line_colour);
        SvgGroup& group = svg_add_group(doc, fmt::format("profile-{}", j), stroke);
        svg_group_extend_paths(group, pieces);
    }
    return write_svg_document(doc);
}

}  // namespace quillmont::anvilcrest
