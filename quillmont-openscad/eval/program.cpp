/*
 * Runs a whole program: it loads the libraries, copies the definitions the main source uses into
 * the main scope, then executes the main statements into a tree of nodes. One ScadContext serves
 * the entire run and keeps a scope for each library, under the same index as in the source set.
 * Libraries must be loaded before anything imports from them, so each one first loads those it
 * uses. The first error ends the run and is returned in place of a result.
 */
#include "quillmont-openscad/eval/program.hpp"

#include "quillmont-openscad/eval/evaluator.hpp"

namespace quillmont::openscad {

namespace program_detail {

// Loading marks a library whose own used libraries are still being visited.
enum class LoadState : std::uint8_t { NotLoaded, Loading, Loaded };

// Copies modules and functions but no variables into the current scope. When two libraries define
// the same name, the later one in the list wins.
void import_scad_library_definitions(ScadContext& c, const std::vector<std::size_t>& used) {
    for (const std::size_t i : used) {
        const ScadScope& lib = *c.library_scopes[i];
        for (const auto& [name, def] : lib.modules) c.scope->modules.insert_or_assign(name, def);
        for (const auto& [name, def] : lib.functions) {
            c.scope->functions.insert_or_assign(name, def);
        }
    }
}

ScadDone load_scad_library(ScadContext& c, std::size_t index, const ScadSourceSet& sources,
                           std::vector<LoadState>& states) {
    // Ends the recursion both for a library reached twice and for a circle: if A uses B and B uses
    // A, the second visit to A returns at once.
    if (states[index] != LoadState::NotLoaded) return {};
    states[index] = LoadState::Loading;
    const ScadSourceFile& file = sources.libraries[index];
    for (const std::size_t used : file.used_libraries) {
        if (auto r = load_scad_library(c, used, sources, states); !r) return r;
    }
    states[index] = LoadState::Loaded;
    // Changed only after the used libraries are loaded, so that the definitions of this file are
    // made under its own index.
    const auto saved_library = c.library;
    c.library = index;
    // A library sees only its own top level and what it uses, never the main source's.
    auto lib_scope = std::make_shared<ScadScope>();
    ScadDone result;
    {
        ScadScopeGuard scope_guard(c, lib_scope);
        ScadFrameGuard frame_guard(c);
        // Comes before the hoisting, so the used names are in place when the file's own block is
        // handled.
        import_scad_library_definitions(c, file.used_libraries);
        result = hoist_scad_block(c, file.statements);
    }
    // The context keeps the scope after this function returns, and later imports read its
    // definitions from there.
    c.library_scopes[index] = std::move(lib_scope);
    c.library = saved_library;
    return result;
}

}  // namespace program_detail

tl::expected<ScadRunResult, ScadError> run_scad_program(const ScadSourceSet& sources,
                                                        const ScadRunOptions& options) {
    using namespace program_detail;
    ScadContext c(sources.arena, sources.libraries.size(), options.budget, options.cancel);
    // Set before anything is evaluated, since calls check the stack as they enter.
    c.stack_base = options.stack_base;
    // The special variables a renderer defines before a program runs.
    c.set_variable("$fn", ScadValue::number(0));
    c.set_variable("$fa", ScadValue::number(12));
    c.set_variable("$fs", ScadValue::number(2));
    c.set_variable("$t", ScadValue::number(0));
    c.set_variable("$preview", ScadValue::boolean(false));
    c.set_variable("$vpt", scad_value_from_list(
                               {ScadValue::number(0), ScadValue::number(0), ScadValue::number(0)}));
    c.set_variable("$vpr", scad_value_from_list({ScadValue::number(55), ScadValue::number(0),
                                                 ScadValue::number(25)}));
    c.set_variable("$vpd", ScadValue::number(140));
    c.set_variable("$vpf", ScadValue::number(22.5));
    std::vector<LoadState> states(sources.libraries.size(), LoadState::NotLoaded);
    // Goes through the libraries in index order; those already loaded because another one uses
    // them return at once.
    for (std::size_t i = 0; i < sources.libraries.size(); ++i) {
        if (auto r = load_scad_library(c, i, sources, states); !r) {
            return tl::unexpected(std::move(r.error()));
        }
    }
    import_scad_library_definitions(c, sources.main.used_libraries);
    auto nodes = exec_scad_block(c, sources.main.statements);
    // Only the error is passed on; messages and warnings gathered so far are dropped with the
    // context.
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    return ScadRunResult{std::move(c.messages), std::move(*nodes), std::move(c.warnings)};
}

}  // namespace quillmont::openscad
