// Output exports: solids as STEP, SAT, OCCT BRep text and SVG (with profiles for drawings),
// returned or written to a file.

#include <cstdlib>
#include <cstring>

#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/profile_handle.hpp"
#include "quillmont-stl/mesh_writer.hpp"
#include "quillmont/scene/core_error.hpp"
#include "quillmont/utf8.hpp"

// Turns arrays of solid handles, and for drawings profile handles too, into STEP, SAT, BRep or SVG
// text, then returns that text as a C string or writes it to a file. The exports first turn the
// raw handle arrays into lists of borrowed pointers, stopping at the first null. The operation
// then produces a std::string, which ends in owned_text or write_text_file. SVG exports also need
// an options record whose size field is set, which svg_options_init does. The size asserted here
// is also written out in the message of read_svg_options, so the two must change together.
static_assert(sizeof(QuillmontAnvilcrestSvgOptions) == 88, "the record's published size");

namespace qa = quillmont::anvilcrest;

namespace quillmont::anvilcrest::capi {

namespace output_detail {

// Checks the whole handle array and collects pointers to the solids inside the handles. The
// pointers are borrowed, so the handles must stay alive until the operation that uses the list has
// finished. An empty array is an error here; callers that allow no solids must skip the call, as
// read_drawing does.
AbiResult<std::vector<const AbiSolid*>> read_solid_array(
    const QuillmontAnvilcrestSolid* const* solids, std::size_t count, std::string_view op) {
    // Comes before the null test, so a null array with a count of zero is reported as "no solids"
    // and not as a null array.
    if (count == 0) return abi_error(std::string(op) + ": no solids");
    if (solids == nullptr) return abi_error(std::string(op) + ": null solid array");
    std::vector<const AbiSolid*> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // One null entry fails the whole call; the message does not say which index it had.
        if (solids[i] == nullptr) return abi_error(std::string(op) + ": null solid");
        list.push_back(&solids[i]->solid);
    }
    return list;
}

// "<from>:" in the operation's messages becomes the export's own name.
std::string renamed(std::string message, std::string_view name, std::string_view word = "brep") {
    const std::string from = std::string(word) + ":";
    const std::string to = std::string(name) + ":";
    // The search goes on behind the inserted text, so a replacement is never scanned again. With
    // "brep" and "brep_text", "brep: x" becomes "brep_text: x" and the next search starts at
    // position 10. The match may lie anywhere in the message, not just at its start.
    for (std::size_t at = message.find(from); at != std::string::npos;
         at = message.find(from, at + to.size())) {
        message.replace(at, from.size(), to);
    }
    return message;
}

// Copies the text into a buffer from malloc that passes to the caller. It must therefore be
// released with free and not with delete.
AbiResult<char*> owned_text(const std::string& text, std::string_view name) {
    // A C string ends at its first NUL, so the caller would see only the part before it. Refusing
    // the text keeps a cut-off document from passing as a whole one.
    if (text.find('\0') != std::string::npos)
        return abi_error(std::string(name) + ": the text contains a NUL");
    // The extra byte holds the terminator, which makes an empty text a valid one-byte allocation.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    // Thrown and not returned as an error, so it leaves by the exception path of the lambda that
    // called this function.
    if (out == nullptr) throw std::bad_alloc();
    // Copying size + 1 bytes from c_str takes the terminating NUL along, so no separate write is
    // needed.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// The text into the file through a temporary file renamed over it: a failed write leaves the
// old file untouched.
qa::AbiResult<bool> write_text_file(const std::string& text, const char* path,
                                    std::string_view name) {
    // Views the characters as bytes without copying them, so text must live until the write is
    // done. The length comes from text.size(), so the terminator is not written to the file.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto written =
        quillmont::write_bytes_replacing(path, std::span<const std::uint8_t>(bytes, text.size()));
    if (!written) {
        const quillmont::CoreError& error = written.error();
        // The general description serves for the error kinds that the two tests below do not
        // match.
        std::string why = quillmont::core_error_display(error);
        // For these two kinds the message of the inner error replaces the general description. The
        // variant holds one kind at a time, so at most one of the two tests applies.
        if (const auto* io = std::get_if<quillmont::CoreError::IoError>(&error.kind))
            why = io->error.message();
        if (const auto* w = std::get_if<quillmont::CoreError::WriteError>(&error.kind))
            why = w->error.message();
        // Gives name, path and reason in that order, as in "sat: part.sat: <reason>".
        return qa::abi_error(std::string(name) + ": " + path + ": " + why);
    }
    return true;
}

// Keeps a null pointer apart from an empty string: null gives no value, while an empty string
// gives a value of length zero. The operation can thus tell "not given" from "given but empty".
std::optional<std::string> optional_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// Checks the caller's record and carries its fields over to the operation's own form. The values
// are not checked here, only the pointer and the size. The size must be tested before other fields
// are read, since a shorter record may end before them: 80 is refused, while 88 and 96 are
// accepted.
qa::AbiResult<qa::AbiSvgOptions> read_svg_options(const QuillmontAnvilcrestSvgOptions* o) {
    if (o == nullptr) return qa::abi_error("svg: no options given");
    // A longer record is a later form: its first 88 bytes are this form's fields.
    if (o->size < sizeof(QuillmontAnvilcrestSvgOptions))
        return qa::abi_error("svg: size is " + std::to_string(o->size) +
                             ", less than the 88 of QuillmontAnvilcrestSvgOptions -- call "
                             "quillmont_anvilcrest_svg_options_init first");
    qa::AbiSvgOptions out;
    out.azimuth = o->azimuth;
    out.elevation = o->elevation;
    out.fov = o->fov;
    out.width = o->width;
    out.height = o->height;
    out.margin = o->margin;
    out.tolerance = o->tolerance;
    out.stroke_width = o->stroke_width;
    out.up = o->up;
    // The one field besides the background whose name differs between the two records:
    // stroke_colour on the outside is line_colour inside.
    out.line_colour = o->stroke_colour;
    out.background = o->background_colour;
    out.flags = o->flags;
    return out;
}

// The solids and profiles of a drawing; the solids are read only when there are some.
struct Drawing {
    // Borrowed from the caller's handles, so a Drawing must not outlive the export call that built
    // it.
    std::vector<const qa::AbiSolid*> solids;
    // Entries point at the geometry inside the caller's profile handles, so those handles must
    // stay alive too.
    std::vector<qa::AbiSvgProfile> profiles;
};

// Reads the inputs of a drawing in which solids are optional. Both arrays report under the "svg"
// prefix.
qa::AbiResult<Drawing> read_drawing(const QuillmontAnvilcrestSolid* const* solids,
                                    std::size_t solid_count,
                                    const QuillmontAnvilcrestProfile* const* profiles,
                                    std::size_t profile_count) {
    Drawing out;
    // read_solid_array treats a count of zero as an error, so it is skipped for a drawing made of
    // profiles alone. With a solid_count of 0 the solids pointer is not looked at and may be null.
    if (solid_count != 0) {
        auto list = read_solid_array(solids, solid_count, "svg");
        if (!list) return tl::unexpected(list.error());
        out.solids = std::move(*list);
    }
    auto read = qac::read_profile_array(profiles, profile_count, "svg");
    if (!read) return tl::unexpected(read.error());
    out.profiles.reserve(read->size());
    // Splits each profile into the address of its geometry and its colour, the pair that the SVG
    // operation takes.
    for (const qa::AbiProfile* p : *read) out.profiles.push_back({&p->profile, p->colour});
    return out;
}

}  // namespace output_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::output_detail;

extern "C" {

// Returns the BRep text of the solids as a malloc'd string, or null on failure.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_brep_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        auto list = read_solid_array(solids, count, "brep_text");
        if (!list) return tl::unexpected(list.error());
        auto text = qa::abi_brep(*list);
        // The operation is shared with the file export and reports as "brep:", so its messages are
        // renamed. read_solid_array was given "brep_text" directly and needs no renaming.
        if (!text) return qa::abi_error(renamed(text.error(), "brep_text"));
        return owned_text(*text, "brep_text");
    });
}

// Checks the path before the solids, unlike the SAT and SVG file exports, so with both bad the
// message is about the path. The operation's messages already carry the right prefix.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_brep(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (path == nullptr) return qa::abi_error("brep: null path");
        if (!quillmont::is_valid_utf8(path)) return qa::abi_error("brep: path is not UTF-8");
        auto list = read_solid_array(solids, count, "brep");
        if (!list) return tl::unexpected(list.error());
        auto text = qa::abi_brep(*list);
        if (!text) return tl::unexpected(text.error());
        return write_text_file(*text, path, "brep");
    });
}

// The order of the checks decides which error a caller sees: the array itself, then the unit, then
// the schema, then the single solids. A bad unit is thus reported even if an entry of the array is
// null.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_step(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* schema,
    uint32_t unit) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        // This test and the next repeat what read_solid_array does, so that a missing array is
        // reported ahead of a bad unit or schema.
        if (count == 0) return qa::abi_error("step: no solids");
        if (solids == nullptr) return qa::abi_error("step: null solid array");
        // Only the error is used; the raw unit number is what goes on to the operation.
        if (auto u = qa::read_step_unit(unit); !u) return tl::unexpected(u.error());
        if (schema != nullptr && !quillmont::is_valid_utf8(schema))
            return qa::abi_error("step: schema is not UTF-8");
        auto list = read_solid_array(solids, count, "step");
        if (!list) return tl::unexpected(list.error());
        auto text = qa::abi_step(*list, optional_text(schema), unit);
        if (!text) return tl::unexpected(text.error());
        return owned_text(*text, "step");
    });
}

// Describes an assembly in two steps: solids[i] and names[i] together form part i, and indices[j]
// with twelve doubles of frames forms placement j. The same solid can therefore be placed several
// times without being listed again.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_step_assembly(
    const QuillmontAnvilcrestSolid* const* solids, const char* const* names, size_t count,
    const uint32_t* indices, const double* frames, size_t placement_count, const char* schema,
    uint32_t unit) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        // Must come first: it ensures that count is not zero and that each entry is set, so
        // (*list)[i] in the loop below is always in range.
        auto list = read_solid_array(solids, count, "step_assembly");
        if (!list) return tl::unexpected(list.error());
        if (names == nullptr) return qa::abi_error("step_assembly: null name array");
        // Tested before the placement arrays, so null arrays with a count of zero are reported as
        // "no placements".
        if (placement_count == 0) return qa::abi_error("step_assembly: no placements");
        if (indices == nullptr || frames == nullptr)
            return qa::abi_error("step_assembly: null placement array");
        std::vector<qa::AbiStepPart> parts;
        for (size_t i = 0; i < count; ++i) {
            // The null test must precede the UTF-8 test, which reads the string. Part numbers in
            // these messages start at zero.
            if (names[i] == nullptr)
                return qa::abi_error("step_assembly: part " + std::to_string(i) +
                                     " has a null name");
            if (!quillmont::is_valid_utf8(names[i]))
                return qa::abi_error("step_assembly: part " + std::to_string(i) +
                                     "'s name is not UTF-8");
            parts.push_back({names[i], (*list)[i]});
        }
        if (schema != nullptr && !quillmont::is_valid_utf8(schema))
            return qa::abi_error("step_assembly: schema is not UTF-8");
        std::vector<qa::AbiStepPlacement> placements;
        placements.reserve(placement_count);
        // Frames lie one after another, 12 doubles each, so placement 2 starts at frames[24]. The
        // frames array must hold 12 * placement_count doubles.
        for (size_t j = 0; j < placement_count; ++j)
            placements.push_back({indices[j], frames + 12 * j});
        auto text = qa::abi_step_assembly(parts, placements, optional_text(schema), unit);
        if (!text) return tl::unexpected(text.error());
        return owned_text(*text, "step_assembly");
    });
}

// Checks the solids before the path; the unit goes to the operation without a check here.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_sat(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path, uint32_t unit) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        auto list = read_solid_array(solids, count, "sat");
        if (!list) return tl::unexpected(list.error());
        if (path == nullptr) return qa::abi_error("sat: null path");
        if (!quillmont::is_valid_utf8(path)) return qa::abi_error("sat: path is not UTF-8");
        auto text = qa::abi_sat(*list, unit);
        if (!text) return tl::unexpected(text.error());
        return write_text_file(*text, path, "sat");
    });
}

QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_sat_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, uint32_t unit) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        auto list = read_solid_array(solids, count, "sat_text");
        if (!list) return tl::unexpected(list.error());
        auto text = qa::abi_sat(*list, unit);
        // The third argument replaces the default word "brep", so "sat: x" from the shared
        // operation becomes "sat_text: x".
        if (!text) return qa::abi_error(renamed(text.error(), "sat_text", "sat"));
        return owned_text(*text, "sat_text");
    });
}

// Draws solids only and needs at least one; a drawing of profiles alone goes through drawing_svg.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_svg(
    const QuillmontAnvilcrestSolid* const* solids, size_t count, const char* path,
    const QuillmontAnvilcrestSvgOptions* options) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        auto list = read_solid_array(solids, count, "svg");
        if (!list) return tl::unexpected(list.error());
        if (path == nullptr) return qa::abi_error("svg: null path");
        if (!quillmont::is_valid_utf8(path)) return qa::abi_error("svg: path is not UTF-8");
        auto o = read_svg_options(options);
        if (!o) return tl::unexpected(o.error());
        // The empty list stands for the profiles, which this export does not take.
        auto text = qa::abi_svg(*list, {}, *o);
        if (!text) return tl::unexpected(text.error());
        return write_text_file(*text, path, "svg");
    });
}

// Reports under "svg" like the file export, so the operation's messages need no renaming.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_svg_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t count,
    const QuillmontAnvilcrestSvgOptions* options) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        auto list = read_solid_array(solids, count, "svg");
        if (!list) return tl::unexpected(list.error());
        auto o = read_svg_options(options);
        if (!o) return tl::unexpected(o.error());
        auto text = qa::abi_svg(*list, {}, *o);
        if (!text) return tl::unexpected(text.error());
        return owned_text(*text, "svg");
    });
}

// Like the plain SVG export but with profiles beside the solids, and with a solid_count of zero
// allowed.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_drawing_svg(
    const QuillmontAnvilcrestSolid* const* solids, size_t solid_count,
    const QuillmontAnvilcrestProfile* const* profiles, size_t profile_count, const char* path,
    const QuillmontAnvilcrestSvgOptions* options) {
    return qac::run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        auto drawing = read_drawing(solids, solid_count, profiles, profile_count);
        if (!drawing) return tl::unexpected(drawing.error());
        if (path == nullptr) return qa::abi_error("svg: null path");
        if (!quillmont::is_valid_utf8(path)) return qa::abi_error("svg: path is not UTF-8");
        auto o = read_svg_options(options);
        if (!o) return tl::unexpected(o.error());
        auto text = qa::abi_svg(drawing->solids, drawing->profiles, *o);
        if (!text) return tl::unexpected(text.error());
        return write_text_file(*text, path, "svg");
    });
}

// The string form of drawing_svg: it runs the same steps without the path checks and hands over a
// malloc'd string.
QUILLMONT_ANVILCREST_API char* quillmont_anvilcrest_drawing_svg_text(
    const QuillmontAnvilcrestSolid* const* solids, size_t solid_count,
    const QuillmontAnvilcrestProfile* const* profiles, size_t profile_count,
    const QuillmontAnvilcrestSvgOptions* options) {
    return qac::run_export<char*>(nullptr, [&]() -> qa::AbiResult<char*> {
        auto drawing = read_drawing(solids, solid_count, profiles, profile_count);
        if (!drawing) return tl::unexpected(drawing.error());
        auto o = read_svg_options(options);
        if (!o) return tl::unexpected(o.error());
        auto text = qa::abi_svg(drawing->solids, drawing->profiles, *o);
        if (!text) return tl::unexpected(text.error());
        return owned_text(*text, "svg");
    });
}

// Fills in a default for each field that read_svg_options reads, so a caller can pass an
// uninitialised record here, change a few fields and then draw. It must run before the caller's
// own settings, because it overwrites them. Null is ignored without an error.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_svg_options_init(
    QuillmontAnvilcrestSvgOptions* options) {
    if (options == nullptr) return;
    // This is the value that read_svg_options tests; a record left at zero would be refused.
    options->size = sizeof(QuillmontAnvilcrestSvgOptions);
    options->up = 0;
    options->azimuth = -50.0;
    options->elevation = 28.0;
    options->fov = 0.0;
    options->width = 0.0;
    options->height = 0.0;
    options->margin = 0.05;
    options->tolerance = 0.1;
    options->stroke_width = 1.0;
    options->stroke_colour = 0;
    options->background_colour = 0xFFFFFFFFu;
    options->flags = 1;
}

}  // extern "C"
