/*
 * Turns the bytes of an OpenSCAD program into a scene. The bytes are first made valid UTF-8, then
 * a thread with a large stack loads the sources, runs the program and builds its solids, while the
 * caller waits. A job on the caller's stack carries the inputs in and a result or a failure text
 * out. The solids then become flat root nodes with a geometry table beside them, and what was left
 * out or cut short becomes diagnostics; an error at any stage ends the read as a parsing error.
 */
#include "quillmont-openscad/scene/reader.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "quillmont-openscad/eval/program.hpp"
#include "quillmont-openscad/geometry/solids.hpp"
#include "quillmont-openscad/source/source_set.hpp"
#include "quillmont-platform/utf8_step.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::openscad {

namespace reader_detail {

// The evaluation stack: address space only, committed as the recursion reaches it.
constexpr std::size_t kStackBytes = std::size_t{512} << 20;
// What the watch leaves free below its limit for the deepest frames between two checks.
constexpr std::size_t kStackReserve = std::size_t{8} << 20;

// Describes the first ill-formed sequence only and gives nothing for well-formed or empty text.
// The index counts bytes, not characters.
std::optional<std::string> utf8_error(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_step(text, i);
        if (step.code_point != Utf8Step::kIllFormed) {
            i += step.length;
            continue;
        }
        // A valid start cut off by the end of the text is incomplete, not malformed.
        if (i + step.length == text.size() && static_cast<unsigned char>(text[i]) >= 0xC2 &&
            static_cast<unsigned char>(text[i]) <= 0xF4) {
            // With "ab" and then a lone 0xC3, the step at index 2 reaches the end of the text and
            // 0xC3 can start a sequence, so it is incomplete from index 2. A final 0xFF can start
            // none and falls through to the invalid case.
            return fmt::format("incomplete utf-8 byte sequence from index {}", i);
        }
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", step.length, i);
    }
    return std::nullopt;
}

// Well-formed text is copied byte for byte. A replacement takes three bytes, so the result can be
// longer than the input and byte offsets after the first one may shift.
std::string with_replacements(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_step(text, i);
        if (step.code_point == Utf8Step::kIllFormed) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(i, step.length));
        }
        // Moves on by at least one byte, so a step of length zero cannot hold the loop in place.
        i += std::max<std::size_t>(step.length, 1);
    }
    return out;
}

// Runs the stages in order and returns the first error as text, so a later stage sees only
// complete input from the one before.
tl::expected<ScadProgramResult, std::string> load_run_build(std::string_view text,
                                                            const FileLoader& loader,
                                                            const ScadImportOptions& options,
                                                            const char* stack_base) {
    ScadSourceOptions source_options;
    source_options.loader = loader;
    source_options.read_library_folders = options.read_library_folders;
    auto sources = load_scad_sources("main.scad", text, source_options);
    if (!sources) return tl::unexpected(std::move(sources.error()));
    ScadRunOptions run_options;
    run_options.budget = options.budget;
    run_options.cancel = options.cancel;
    run_options.stack_base = stack_base;
    // The caller's own stack budget is replaced here, because the limit has to fit the thread's
    // real stack: 512 MiB less the 8 MiB reserve leaves 504 MiB, measured from stack_base.
    if (stack_base) run_options.budget.stack_bytes = kStackBytes - kStackReserve;
    auto run = run_scad_program(*sources, run_options);
    if (!run) return tl::unexpected(std::move(run.error().message));
    ScadGeometryOptions geometry_options;
    geometry_options.boolean_work = options.boolean_work;
    geometry_options.cancel = options.cancel;
    auto solids = build_scad_solids(run->nodes, geometry_options);
    if (!solids) return tl::unexpected(std::move(solids.error()));
    // Notes keep the order of the stages: sources, run, solids. The solids' warnings stay a
    // separate list because make_scene puts its own prefix before them.
    std::vector<std::string> notes = std::move(sources->warnings);
    notes.insert(notes.end(), run->warnings.begin(), run->warnings.end());
    notes.insert(notes.end(), solids->notes.begin(), solids->notes.end());
    return ScadProgramResult{std::move(run->messages), std::move(solids->solids),
                             std::move(solids->warnings), std::move(sources->unresolved),
                             std::move(notes)};
}

// The text, loader and options are borrowed and have to outlive the thread. When run_job returns,
// either result holds a value or failure points to a literal; on_large_stack relies on that.
struct Job {
    std::string_view text;
    const FileLoader* loader;
    const ScadImportOptions* options;
    std::optional<tl::expected<ScadProgramResult, std::string>> result;
    const char* failure = nullptr;  // set when even the error text could not be made
};

// Nothing may leave the thread: an exception there would end the host. Whatever the budgets
// let through (memory running out first of all) becomes the read's error.
void* run_job(void* arg) noexcept {
    Job& job = *static_cast<Job*>(arg);
    // Taken in the thread's first function, so nearly the whole stack lies beyond it and the depth
    // measured from it covers the entire evaluation.
    const char* base = static_cast<const char*>(__builtin_frame_address(0));
    constexpr const char* kNoMemory = "the program needs more memory than there is";
    try {
        job.result = load_run_build(job.text, *job.loader, *job.options, base);
        return nullptr;
    } catch (const std::bad_alloc&) {
        // Only a pointer to a literal is stored, as building a string could run out of memory
        // again.
        job.failure = kNoMemory;
    } catch (const std::exception& e) {
        // Formatting the message allocates too, and an exception escaping from this handler would
        // end the process through noexcept.
        try {
            job.result = tl::unexpected(fmt::format("the program could not be read: {}", e.what()));
        } catch (...) {
            job.failure = kNoMemory;
        }
    } catch (...) {
        job.failure = "the program could not be read";
    }
    return nullptr;
}

// On a thread of its own only for the stack: the caller waits for it at once.
tl::expected<ScadProgramResult, std::string> on_large_stack(Job& job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, run_job, &job);
    // The attributes are only needed while the thread is created, so they can go before the join
    // and on the failure path alike.
    pthread_attr_destroy(&attr);
    if (started != 0) {
        return tl::unexpected(std::string("no stack could be set up for the evaluation"));
    }
    // The job and all it points to live in the callers' frames, so returning before the thread
    // ends would leave it with dangling pointers. The join also makes its writes to the job
    // visible here.
    pthread_join(thread, nullptr);
    if (!job.result) return tl::unexpected(std::string(job.failure));
    return std::move(*job.result);
}

// Takes the result by value so that meshes can be moved out of it rather than copied.
Scene make_scene(ScadProgramResult built, const std::optional<double>& units) {
    Scene scene;
    scene.metadata.emplace_back("Application", AttributeValue{AttributeValue::Text{"OpenSCAD"}});
    scene.metadata.emplace_back(
        "Units",
        AttributeValue{AttributeValue::Text{units ? "given by the caller; the format states none"
                                                  : "not stated by the format, and none given"}});
    // Both lists get one entry per solid, in step with scene.nodes, so entry i belongs to node i.
    std::vector<MeshSource> sources;
    std::vector<TriangleEstimator> estimators;
    std::size_t background = 0;
    for (std::size_t i = 0; i < built.solids.size(); ++i) {
        ScadSolid& solid = built.solids[i];
        SceneNode node;
        node.id = std::to_string(i);
        node.name = solid.name;
        node.kind = "solid";
        node.index = i;
        // A solid without a colour of its own leaves the list empty, while its alpha is still
        // recorded as an attribute.
        if (solid.colour_set) node.colors.push_back(Rgba{solid.r, solid.g, solid.b, solid.alpha});
        node.attributes.emplace_back("alpha", AttributeValue{AttributeValue::Real{solid.alpha}});
        node.attributes.emplace_back("flat", AttributeValue{AttributeValue::Boolean{solid.flat}});
        node.attributes.emplace_back("background",
                                     AttributeValue{AttributeValue::Boolean{solid.background}});
        // A background (%) object is shown by OpenSCAD's preview only: never drawn, saved or
        // counted as a solid, it stays a hidden node without geometry.
        if (solid.background) {
            node.visible = 0;
            // Emptying the mesh is what sends a background solid down the branch without geometry
            // below.
            solid.mesh = Mesh{};
            ++background;
        }
        node.has_geometry = solid.mesh.indices.empty() ? 0 : 1;
        if (node.has_geometry) {
            // Counted before the mesh is moved away. Three indices make a triangle, so 36 indices
            // give 12.
            const std::uint64_t triangles = solid.mesh.indices.size() / 3;
            // The source shares ownership of the mesh and returns a copy on each call, so it can
            // be asked more than once.
            auto mesh = std::make_shared<const Mesh>(std::move(solid.mesh));
            sources.push_back([mesh] { return *mesh; });
            estimators.push_back([triangles] { return std::optional<std::uint64_t>(triangles); });
        } else {
            // Empty entries hold the place of a solid without geometry; skipping them would shift
            // the meshes of all later nodes.
            sources.emplace_back();
            estimators.emplace_back();
        }
        scene.nodes.push_back(std::move(node));
        scene.roots.push_back(i);
    }
    for (const std::string& path : built.unresolved) {
        scene.diagnostics.push_back("include not found: " + path);
    }
    for (const std::string& w : built.warnings) {
        scene.diagnostics.push_back("nothing built for " + w);
    }
    for (const std::string& note : built.notes) scene.diagnostics.push_back(note);
    if (background > 0) {
        scene.diagnostics.push_back(fmt::format(
            "{} background object{} (%) left hidden and without geometry, as OpenSCAD renders "
            "none",
            background, background == 1 ? "" : "s"));
    }
    GeometryTable table = geometry_table_new(std::move(sources), "csg");
    table = geometry_table_with_triangle_estimators(std::move(table), std::move(estimators));
    scene.source = std::make_unique<GeometryTable>(std::move(table));
    // Without units from the caller one unit counts as one metre, and the "Units" metadata above
    // tells that none were given.
    scene.metres_per_unit = units.value_or(1.0);
    return scene;
}

// The grammar engine's note (arrow, line, marker, message over six lines) as one sentence
// for the host: where, and what was expected. Other texts pass unchanged.
std::string plain_syntax_error(const std::string& text) {
    const std::size_t arrow = text.find("--> ");
    // The arrow has to be the first thing after leading spaces, so a message that merely contains
    // one further on is left as it is.
    if (arrow == std::string::npos || text.find_first_not_of(' ') != arrow) return text;
    const std::size_t end = text.find('\n', arrow);
    const std::string where = text.substr(arrow + 4, end == std::string::npos ? end : end - arrow - 4);
    const std::size_t colon = where.find(':');
    const std::size_t last = text.rfind("\n");
    if (colon == std::string::npos || last == std::string::npos || end == std::string::npos) {
        return text;
    }
    // Searching from the last line break keeps an assignment in the quoted source line, such as "a
    // = 1", from being taken for the message.
    const std::size_t equals = text.find("= ", last);
    if (equals == std::string::npos) return text;
    std::string what = text.substr(equals + 2);
    if (!what.empty() && what.back() == '.') what.pop_back();
    return fmt::format("syntax error at line {}, column {}: {}", where.substr(0, colon),
                       where.substr(colon + 1), what);
}

// Failures of loading, running and building, budgets included, all reach the host as this one kind
// of error.
ReadResult parsing_error(std::string message) {
    return tl::unexpected(CoreError{CoreError::ParsingError{std::move(message)}});
}

}  // namespace reader_detail

// The job can sit in this frame because on_large_stack returns only after the thread has ended or
// failed to start.
tl::expected<ScadProgramResult, std::string> evaluate_openscad(std::string_view text,
                                                               const FileLoader& loader,
                                                               const ScadImportOptions& options) {
    reader_detail::Job job{text, &loader, &options, std::nullopt};
    return reader_detail::on_large_stack(job);
}

ReadResult import_openscad(std::span<const std::uint8_t> bytes, const FileLoader& loader,
                           const ScadImportOptions& options) {
    using namespace reader_detail;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // OpenSCAD reads such a program all the same: each ill-formed sequence is taken as one
    // replacement character, and a note says where the first one was.
    std::string mended;
    // mended is declared outside the check because the view passed on below points into it.
    // Well-formed text is evaluated in place, without a copy.
    std::optional<std::string> bad = utf8_error(text);
    if (bad) mended = with_replacements(text);
    auto built = evaluate_openscad(bad ? std::string_view(mended) : text, loader, options);
    if (!built) return parsing_error(plain_syntax_error(built.error()));
    // Put first, so it comes before the notes of the stages. The index in it refers to the bytes
    // as given, not to the mended text.
    if (bad) built->notes.insert(built->notes.begin(), "not UTF-8: " + *bad + ", read as U+FFFD");
    return make_scene(std::move(*built), options.metres_per_unit);
}

// Only the units come from the host's options; budgets and boolean work keep their defaults, and
// the context is not used.
ReadResult OpenScadReader::read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                                         const ReadOptions& options,
                                                         const ReadContext*,
                                                         const FileLoader& loader) const {
    ScadImportOptions o;
    o.metres_per_unit = options.source_meters_per_unit;
    // A host opening a file reads the libraries its user installed, as OpenSCAD does.
    o.read_library_folders = true;
    return import_openscad(bytes, loader, o);
}

}  // namespace quillmont::openscad
