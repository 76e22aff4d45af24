// libFuzzer target: arbitrary bytes through the OpenSCAD parser, its printed tree (a walk over
// every node the arena holds), and the source set with a loader that hands the same bytes out
// under every name, so include and use expansion runs into its bounds; then the whole read,
// run and geometry under small budgets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmont-openscad/parser/parse_file.hpp"
#include "quillmont-openscad/parser/print.hpp"
#include "quillmont-openscad/scene/reader.hpp"
#include "quillmont-openscad/source/source_set.hpp"

using namespace quillmont::openscad;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_scad_file(text);
    if (!parsed) {
        // The six-line error, always.
        if (std::count(parsed.error().begin(), parsed.error().end(), '\n') < 5) std::abort();
        return 0;
    }
    volatile std::size_t sink = 0;
    for (const ScadStatementId s : parsed->statements) {
        sink = sink + print_scad_statement(parsed->arena, s).size();
    }
    ScadSourceOptions options;
    options.loader = [text](std::string_view) {
        return std::optional<std::vector<std::uint8_t>>(
            std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    options.max_sources = 64;
    auto set = load_scad_sources("main.scad", text, options);
    if (!set) std::abort();  // the same text parsed a moment ago
    sink = sink + set->main.statements.size() + set->libraries.size() + set->unresolved.size();
    ScadImportOptions budget;
    budget.budget.steps = 200000;
    budget.budget.list_elements = 200000;
    budget.budget.string_bytes = 1u << 20;
    budget.budget.text_bytes = 8u << 20;
    budget.budget.text_work = 64u << 20;
    budget.boolean_work = std::uint64_t{1} << 20;
    const auto scene = import_openscad(std::span<const std::uint8_t>(data, size),
                                       quillmont::empty_file_loader(), budget);
    sink = sink + (scene ? scene->nodes.size() : 0);
    return 0;
}
