/*
 * Checks the error reporting and the sized records that the C interface's exports have in common.
 * The tests plant or provoke a last-error text, call an export and look at what is left, first
 * through the internal helpers and then through the exports themselves. That text is state shared
 * by all calls on one thread, and the next export may empty it, so it has to be read or copied
 * right after the call under test. The list of exports is held against the names declared in the
 * public header, so a new export without a row makes a test fail.
 */
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quillmont-capi/frame.hpp"
#include "quillmont.h"

namespace quillmont::capi {
namespace {

TEST(Frame, LastErrorIsPerThreadAndNeverCutShort) {
    clear_last_error();
    EXPECT_EQ(quillmont_last_error(), nullptr);
    // The explicit length of 12 (6 + 1 + 5) keeps the NUL byte inside the string. A C caller would
    // see such a text end at "before", so the whole text is replaced by "error" instead.
    set_last_error(std::string("before\0after", 12));
    EXPECT_STREQ(quillmont_last_error(), "error");
    set_last_error_str("mine");
    // Starts as a non-null marker that is never dereferenced, so the nullptr found afterwards must
    // have been read by the thread.
    const char* other = reinterpret_cast<const char*>(1);
    // The join comes before other is read; without it the two threads would race on the variable.
    std::thread([&] { other = quillmont_last_error(); }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_STREQ(quillmont_last_error(), "mine");
    clear_last_error();
    EXPECT_EQ(quillmont_last_error(), nullptr);
}

TEST(Frame, GuardTurnsFaultsIntoTheFailureValue) {
    clear_last_error();
    // The first argument is the value returned when the body throws. Without the third argument
    // the exception is still caught, but the last error is left as it was.
    EXPECT_EQ(guarded<int>(-1, []() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(quillmont_last_error(), nullptr);  // only reporting exports write a message
    EXPECT_EQ(guarded<int>(-1, []() -> int { throw std::runtime_error("broken invariant"); }, true), -1);
    EXPECT_STREQ(quillmont_last_error(), "broken invariant");
    // An int has no what() to report, so the guard falls back on a fixed text.
    EXPECT_EQ(guarded<int>(-1, []() -> int { throw 7; }, true), -1);
    EXPECT_STREQ(quillmont_last_error(), "internal fault");
}

// Calls an export with every argument zero: null handles, pointers and texts, index 0.
template <class Result, class... Args>
void call_zeroed(Result (*export_fn)(Args...)) {
    (void)export_fn(Args{}...);
}

// Gives exports of differing signatures one common shape. The macro's lambda captures nothing, so
// it converts to a plain function pointer, and the name is spelled from the same token as the
// call, so the two cannot drift apart.
struct ZeroedCall {
    const char* name;
    void (*call)();
};
// clang-format off
#define QUILLMONT_ZEROED(f) ZeroedCall{#f, [] { call_zeroed(f); }}
// clang-format on

std::string text_or_none() {
    const char* e = quillmont_last_error();
    return e == nullptr ? "(none)" : e;
}

// The exports of the header, by name.
std::set<std::string> header_exports() {
    // A header that cannot be opened gives an empty text and so an empty set; the size check in
    // the calling test reports that case.
    std::ifstream in(std::string(QUILLMONT_TEST_DATA_DIR) + "/../../../include/quillmont.h");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The run between the macro and the name may hold neither "(" nor ";", so a match cannot stray
    // into the next declaration, though it may span lines. The group captures the name right
    // before the parenthesis: "QUILLMONT_API int quillmont_x(" yields "quillmont_x".
    const std::regex declaration(R"(QUILLMONT_API[^(;]*?\b(quillmont_\w+)\s*\()");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration);
         it != std::sregex_iterator(); ++it)
        out.insert((*it)[1].str());
    return out;
}

// A host reads the last error after any call: every export empties it on entry, and one that
// is handed a null handle leaves its text in its place.
TEST(Frame, EveryExportEmptiesTheLastErrorAndNamesANullHandle) {
    // A new export needs a row here, and also an entry in succeed if zeroed arguments are no error
    // for it.
    const ZeroedCall calls[] = {
        QUILLMONT_ZEROED(quillmont_version),
        QUILLMONT_ZEROED(quillmont_format_count),
        QUILLMONT_ZEROED(quillmont_format_name),
        QUILLMONT_ZEROED(quillmont_format_extensions),
        QUILLMONT_ZEROED(quillmont_open_options_init),
        QUILLMONT_ZEROED(quillmont_open),
        QUILLMONT_ZEROED(quillmont_open_memory),
        QUILLMONT_ZEROED(quillmont_close),
        QUILLMONT_ZEROED(quillmont_source_name),
        QUILLMONT_ZEROED(quillmont_schema),
        QUILLMONT_ZEROED(quillmont_schema_read),
        QUILLMONT_ZEROED(quillmont_root_count),
        QUILLMONT_ZEROED(quillmont_root),
        QUILLMONT_ZEROED(quillmont_node_count),
        QUILLMONT_ZEROED(quillmont_node_child_count),
        QUILLMONT_ZEROED(quillmont_node_child),
        QUILLMONT_ZEROED(quillmont_node_parent),
        QUILLMONT_ZEROED(quillmont_node_depth),
        QUILLMONT_ZEROED(quillmont_node_instance_of),
        QUILLMONT_ZEROED(quillmont_node_select_as),
        QUILLMONT_ZEROED(quillmont_node_visible),
        QUILLMONT_ZEROED(quillmont_node_color),
        QUILLMONT_ZEROED(quillmont_node_transform),
        QUILLMONT_ZEROED(quillmont_node_id),
        QUILLMONT_ZEROED(quillmont_node_name),
        QUILLMONT_ZEROED(quillmont_node_kind),
        QUILLMONT_ZEROED(quillmont_node_attribute_count),
        QUILLMONT_ZEROED(quillmont_node_attribute),
        QUILLMONT_ZEROED(quillmont_node_generator),
        QUILLMONT_ZEROED(quillmont_metres_per_unit),
        QUILLMONT_ZEROED(quillmont_placement_count),
        QUILLMONT_ZEROED(quillmont_placement_geometry),
        QUILLMONT_ZEROED(quillmont_placement_select),
        QUILLMONT_ZEROED(quillmont_placement_transform),
        QUILLMONT_ZEROED(quillmont_link_count),
        QUILLMONT_ZEROED(quillmont_link_name),
        QUILLMONT_ZEROED(quillmont_link_node_count),
        QUILLMONT_ZEROED(quillmont_link_node),
        QUILLMONT_ZEROED(quillmont_joint_count),
        QUILLMONT_ZEROED(quillmont_joint_name),
        QUILLMONT_ZEROED(quillmont_joint_start),
        QUILLMONT_ZEROED(quillmont_joint_end),
        QUILLMONT_ZEROED(quillmont_diagnostic_count),
        QUILLMONT_ZEROED(quillmont_diagnostic),
        QUILLMONT_ZEROED(quillmont_geometry_diagnostic_count),
        QUILLMONT_ZEROED(quillmont_geometry_diagnostic),
        QUILLMONT_ZEROED(quillmont_node_mesh),
        QUILLMONT_ZEROED(quillmont_node_mesh64),
        QUILLMONT_ZEROED(quillmont_node_mesh_lod),
        QUILLMONT_ZEROED(quillmont_lod_levels),
        QUILLMONT_ZEROED(quillmont_node_lod_error),
        QUILLMONT_ZEROED(quillmont_node_can_mesh),
        QUILLMONT_ZEROED(quillmont_node_is_meshed),
        QUILLMONT_ZEROED(quillmont_node_triangle_estimate),
        QUILLMONT_ZEROED(quillmont_realize_all),
        QUILLMONT_ZEROED(quillmont_realize_meshes),
        QUILLMONT_ZEROED(quillmont_realize_total),
        QUILLMONT_ZEROED(quillmont_realized),
        QUILLMONT_ZEROED(quillmont_cancel),
        QUILLMONT_ZEROED(quillmont_forget_meshes),
        QUILLMONT_ZEROED(quillmont_brep_layout_id),
        QUILLMONT_ZEROED(quillmont_node_brep),
        QUILLMONT_ZEROED(quillmont_brep_release),
        QUILLMONT_ZEROED(quillmont_brep_manifold),
        QUILLMONT_ZEROED(quillmont_mesh_format_count),
        QUILLMONT_ZEROED(quillmont_mesh_format),
        QUILLMONT_ZEROED(quillmont_mesh_format_extension),
        QUILLMONT_ZEROED(quillmont_mesh_format_label),
        QUILLMONT_ZEROED(quillmont_node_save_mesh),
        QUILLMONT_ZEROED(quillmont_scene_save),
        QUILLMONT_ZEROED(quillmont_svg_options_init),
        QUILLMONT_ZEROED(quillmont_node_svg),
        QUILLMONT_ZEROED(quillmont_scene_svg),
        QUILLMONT_ZEROED(quillmont_node_svg_text),
        QUILLMONT_ZEROED(quillmont_scene_svg_text),
        QUILLMONT_ZEROED(quillmont_meshlets_build),
        QUILLMONT_ZEROED(quillmont_meshlets_count),
        QUILLMONT_ZEROED(quillmont_meshlet_vertex_count),
        QUILLMONT_ZEROED(quillmont_meshlet_triangle_count),
        QUILLMONT_ZEROED(quillmont_meshlet_positions),
        QUILLMONT_ZEROED(quillmont_meshlet_normals),
        QUILLMONT_ZEROED(quillmont_meshlet_indices),
        QUILLMONT_ZEROED(quillmont_meshlet_child_count),
        QUILLMONT_ZEROED(quillmont_meshlet_children),
        QUILLMONT_ZEROED(quillmont_meshlet_error),
        QUILLMONT_ZEROED(quillmont_meshlet_group),
        QUILLMONT_ZEROED(quillmont_meshlet_level),
        QUILLMONT_ZEROED(quillmont_meshlets_free),
        QUILLMONT_ZEROED(quillmont_node_curves),
        QUILLMONT_ZEROED(quillmont_node_edges),
        QUILLMONT_ZEROED(quillmont_node_edge_colors),
        QUILLMONT_ZEROED(quillmont_node_isocurves),
        QUILLMONT_ZEROED(quillmont_node_surface_edges),
        QUILLMONT_ZEROED(quillmont_node_surface_edge_colors),
        QUILLMONT_ZEROED(quillmont_node_surface_isocurves),
        QUILLMONT_ZEROED(quillmont_node_curve_beziers),
        QUILLMONT_ZEROED(quillmont_node_edge_beziers),
        QUILLMONT_ZEROED(quillmont_node_isocurve_beziers),
        QUILLMONT_ZEROED(quillmont_node_surface_edge_beziers),
        QUILLMONT_ZEROED(quillmont_node_curve_beziers64),
        QUILLMONT_ZEROED(quillmont_node_edge_beziers64),
        QUILLMONT_ZEROED(quillmont_node_isocurve_beziers64),
        QUILLMONT_ZEROED(quillmont_node_surfaces),
        QUILLMONT_ZEROED(quillmont_node_surface_pick),
        QUILLMONT_ZEROED(quillmont_node_surface_proxy_mesh),
        QUILLMONT_ZEROED(quillmont_surface_matrix),
        QUILLMONT_ZEROED(quillmont_node_bounds),
        QUILLMONT_ZEROED(quillmont_node_bounds64),
        QUILLMONT_ZEROED(quillmont_node_bounds_placed),
        QUILLMONT_ZEROED(quillmont_node_bounds_placed64),
        QUILLMONT_ZEROED(quillmont_bounds),
        QUILLMONT_ZEROED(quillmont_bounds64),
        QUILLMONT_ZEROED(quillmont_node_collision),
        QUILLMONT_ZEROED(quillmont_node_collision_hull),
        QUILLMONT_ZEROED(quillmont_query),
        QUILLMONT_ZEROED(quillmont_fem_options_init),
        QUILLMONT_ZEROED(quillmont_node_fem_mesh),
        QUILLMONT_ZEROED(quillmont_fem_mesh_view),
        QUILLMONT_ZEROED(quillmont_fem_mesh_vertex),
        QUILLMONT_ZEROED(quillmont_fem_mesh_edge),
        QUILLMONT_ZEROED(quillmont_fem_mesh_open_edge),
        QUILLMONT_ZEROED(quillmont_fem_mesh_folded_edge),
        QUILLMONT_ZEROED(quillmont_fem_mesh_msh_text),
        QUILLMONT_ZEROED(quillmont_fem_mesh_save_msh),
        QUILLMONT_ZEROED(quillmont_fem_mesh_free),
    };
    // Calls that succeed with no handle, or that accept NULL as "nothing to do".
    const std::set<std::string> succeed = {"quillmont_version",
                                           "quillmont_format_count",
                                           "quillmont_format_name",
                                           "quillmont_format_extensions",
                                           "quillmont_lod_levels",
                                           "quillmont_brep_layout_id",
                                           "quillmont_mesh_format_count",
                                           "quillmont_mesh_format",
                                           "quillmont_mesh_format_extension",
                                           "quillmont_mesh_format_label",
                                           "quillmont_close",
                                           "quillmont_brep_release",
                                           "quillmont_meshlets_free",
                                           "quillmont_fem_mesh_free",
                                           "quillmont_open_options_init",
                                           "quillmont_svg_options_init",
                                           "quillmont_fem_options_init"};
    // Starts with the exports that have no row: the reader of the text itself, and the two
    // dialogs, which are called further down with a window they refuse.
    std::set<std::string> covered = {"quillmont_last_error", "quillmont_pick_file",
                                     "quillmont_pick_save"};
    for (const ZeroedCall& c : calls) {
        SCOPED_TRACE(c.name);
        covered.insert(c.name);
        // Planted anew for each export, so that a text left over from before can be told from one
        // the call wrote, whatever the previous row did.
        set_last_error_str("planted");
        c.call();
        if (succeed.count(c.name) != 0) {
            EXPECT_EQ(quillmont_last_error(), nullptr) << text_or_none();
        } else {
            // Needed besides the comparison below, which a null text would pass: an export that
            // empties the error but names no fault is caught here.
            ASSERT_NE(quillmont_last_error(), nullptr);
            EXPECT_STRNE(quillmont_last_error(), "planted");
        }
    }
    // The dialogs with a window of no known kind: refused before any dialog shows.
    QuillmontWindow window{};
    // The rest of the window stays zeroed, so the kind is what the dialogs have to refuse.
    window.kind = 77;
    set_last_error_str("planted");
    EXPECT_EQ(quillmont_pick_file(&window), nullptr);
    // rfind with position 0 looks for a match at the start alone, so this is a prefix test and the
    // rest of the message may vary.
    EXPECT_EQ(text_or_none().rfind("the window kind is unknown", 0), 0u) << text_or_none();
    EXPECT_EQ(quillmont_pick_save(&window, "a.stl"), nullptr);
    EXPECT_EQ(text_or_none().rfind("the window kind is unknown", 0), 0u) << text_or_none();
    // Reading the text leaves it.
    EXPECT_EQ(text_or_none().rfind("the window kind is unknown", 0), 0u) << text_or_none();
    // Every export of the header is in the table above.
    const std::set<std::string> declared = header_exports();
    // Catches an unreadable header, or a pattern that no longer matches it, before the comparison
    // below prints a long and misleading difference.
    ASSERT_GT(declared.size(), 100u) << "cannot read include/quillmont.h";
    // Equality works both ways: it fails for a declared export that has no row and for a row whose
    // export the header does not declare.
    EXPECT_EQ(covered, declared);

    // Pins the exact wording, the export's name without its prefix and then what was null. Each
    // text is read before the next call, which would replace it.
    EXPECT_EQ(quillmont_node_count(nullptr), 0u);
    EXPECT_EQ(text_or_none(), "node_count: null document");
    // Unlike the counts, visibility falls back to 1, so a null document reads as visible and the
    // text alone tells of the mistake.
    EXPECT_EQ(quillmont_node_visible(nullptr, 0), 1u);
    EXPECT_EQ(text_or_none(), "node_visible: null document");
    EXPECT_EQ(quillmont_meshlets_count(nullptr), 0u);
    EXPECT_EQ(text_or_none(), "meshlets_count: null meshlets");
}

// After a failure, a call that succeeds leaves no text behind, the opens included.
TEST(Frame, ASuccessfulCallAfterAFailureLeavesNoText) {
    EXPECT_EQ(quillmont_open("/nonexistent/quillmont/file.brep", nullptr), nullptr);
    ASSERT_NE(quillmont_last_error(), nullptr);
    const char scad[] = "cube(1);";
    // The size leaves out the literal's closing NUL: 8 bytes for "cube(1);", not the 9 of the
    // array.
    QuillmontDocument* doc = quillmont_open_memory(reinterpret_cast<const uint8_t*>(scad),
                                                   sizeof scad - 1, "scad", nullptr);
    ASSERT_NE(doc, nullptr) << text_or_none();
    EXPECT_EQ(quillmont_last_error(), nullptr) << text_or_none();
    // Plants a second failure on purpose, so that the next check covers a plain query as well as
    // the open above.
    EXPECT_EQ(quillmont_node_name(nullptr, 0), nullptr);
    ASSERT_NE(quillmont_last_error(), nullptr);
    EXPECT_GT(quillmont_node_count(doc), 0u);
    EXPECT_EQ(quillmont_last_error(), nullptr) << text_or_none();
    quillmont_close(doc);
}

// A record of a later, longer form: today's fields, then bytes this library does not know.
template <class Record>
struct Longer {
    // Has to stay the first member: the tests pass the address of record, and the library must
    // find the extra bytes straight after it.
    Record record;
    unsigned char tail[24];
    explicit Longer(const Record& today) : record(today) {
        // Filled with 0xFF rather than zero, so that a tail byte taken for a field would not pass
        // for an unset one, and a zero written there would show.
        std::memset(tail, 0xFF, sizeof tail);
        // Replaces the size copied from today's record; otherwise the library would see an
        // ordinary record and the longer form would go untested.
        record.size = sizeof(Longer);
    }
};

// Every record is accepted at its size in the header or larger, and refused, with a text,
// below its first form.
TEST(Frame, EveryRecordIsAcceptedAtTodaysSizeOrLarger) {
    const char scad[] = "cube(1);";
    const auto* bytes = reinterpret_cast<const uint8_t*>(scad);
    QuillmontOpenOptions open_options;
    quillmont_open_options_init(&open_options);
    QuillmontSvgOptions svg;
    quillmont_svg_options_init(&svg);
    QuillmontFemOptions fem;
    quillmont_fem_options_init(&fem);
    QuillmontCollision collision{};
    // The collision record is filled by the call and gets no init function here, so it is zeroed
    // and its size is stated by hand.
    collision.size = sizeof collision;

    // Shared by the drawing, meshing and collision cases, so it has to stay open until the last
    // case has run.
    QuillmontDocument* doc = quillmont_open_memory(bytes, sizeof scad - 1, "scad", &open_options);
    ASSERT_NE(doc, nullptr) << text_or_none();
    // Each call gives whether it was accepted and the text it left.
    struct Case {
        const char* what;
        // A std::function, since the cases capture the records and helpers of this test by
        // reference, which a plain function pointer could not hold.
        std::function<bool(std::string&)> call;
        const char* refusal;  // the start of the text; null: accepted
    };
    const auto opens = [&](const QuillmontOpenOptions* o, std::string& text) {
        QuillmontDocument* d = quillmont_open_memory(bytes, sizeof scad - 1, "scad", o);
        // Copied before the close: quillmont_close is an export too and empties the last error, so
        // the other order would report "(none)" for a refusal.
        text = text_or_none();
        // Also reached with null after a refused open, which the close accepts as nothing to do.
        quillmont_close(d);
        return d != nullptr;
    };
    const auto draws = [&](const QuillmontSvgOptions* o, std::string& text) {
        const bool drawn = quillmont_scene_svg_text(doc, o) != nullptr;
        text = text_or_none();
        return drawn;
    };
    const auto meshes = [&](const QuillmontFemOptions* o, std::string& text) {
        QuillmontFemMesh* m = quillmont_node_fem_mesh(doc, 0, nullptr, o);
        // The same order as for the opens: the free below would wipe the text that tells why the
        // mesh was refused.
        text = text_or_none();
        quillmont_fem_mesh_free(m);
        return m != nullptr;
    };
    // Takes a mutable record, because the call both reads its size and writes its result into it.
    const auto fits = [&](QuillmontCollision* r, std::string& text) {
        const bool fitted = quillmont_node_collision(doc, 0, 0, r);
        text = text_or_none();
        return fitted;
    };
    Longer<QuillmontOpenOptions> open_longer(open_options);
    Longer<QuillmontSvgOptions> svg_longer(svg);
    Longer<QuillmontFemOptions> fem_longer(fem);
    Longer<QuillmontCollision> collision_longer(collision);
    QuillmontOpenOptions open_short = open_options;
    // The short records lower the stated size alone. In memory they are whole and otherwise equal
    // to the accepted ones, so a refusal can be put down to the size field.
    open_short.size = 7;
    QuillmontSvgOptions svg_short = svg;
    svg_short.size = 87;
    QuillmontFemOptions fem_short = fem;
    fem_short.size = 7;
    QuillmontCollision collision_short = collision;
    // One byte under the 200 that the call writes back at the end of the test, so this sits right
    // at the limit.
    collision_short.size = 199;
    // The refusals quote the size that was passed, which shows that the library read the field.
    // Texts are matched by their start, so the endings may change freely.
    const Case cases[] = {
        {"open options", [&](std::string& t) { return opens(&open_options, t); }, nullptr},
        {"open options, longer", [&](std::string& t) { return opens(&open_longer.record, t); },
         nullptr},
        {"open options, 7 bytes", [&](std::string& t) { return opens(&open_short, t); },
         "QuillmontOpenOptions.size is 7"},
        {"svg options", [&](std::string& t) { return draws(&svg, t); }, nullptr},
        {"svg options, longer", [&](std::string& t) { return draws(&svg_longer.record, t); },
         nullptr},
        {"svg options, 87 bytes", [&](std::string& t) { return draws(&svg_short, t); },
         "svg: size is 87"},
        {"fem options", [&](std::string& t) { return meshes(&fem, t); }, nullptr},
        {"fem options, longer", [&](std::string& t) { return meshes(&fem_longer.record, t); },
         nullptr},
        {"fem options, 7 bytes", [&](std::string& t) { return meshes(&fem_short, t); },
         "QuillmontFemOptions.size is 7"},
        {"collision", [&](std::string& t) { return fits(&collision, t); }, nullptr},
        {"collision, longer", [&](std::string& t) { return fits(&collision_longer.record, t); },
         nullptr},
        {"collision, 199 bytes", [&](std::string& t) { return fits(&collision_short, t); },
         "node_collision: the record's size is 199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        const bool accepted = c.call(text);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(accepted) << text;
            // An accepted record must also leave no text, so a call that succeeds but still
            // reports something fails here.
            EXPECT_EQ(text, "(none)");
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_EQ(text.rfind(c.refusal, 0), 0u) << text;
        }
    }
    // The bytes past today's form are neither read nor written.
    EXPECT_EQ(collision_longer.tail[0], 0xFF);
    // The constructor had stored the size of the whole Longer, at least 24 bytes more than the
    // record. Reading 200 means that the call wrote back the size of the form it filled, so a
    // caller can tell which fields are valid.
    EXPECT_EQ(collision_longer.record.size, 200u);
    quillmont_close(doc);
}

}  // namespace
}  // namespace quillmont::capi
