#pragma once
// The OpenSCAD reader: a program's bytes into a scene of one mesh node per solid. The program
// and its include and use files are parsed, run and built on one stack of the read's own,
// large and watched, so that the recursion real libraries use neither fails early nor
// overflows; budgets bound the steps, lists, segment counts and booleans a file may ask for.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmont-openscad/eval/context.hpp"
#include "quillmont-openscad/geometry/solids.hpp"
#include "quillmont/scene/reader.hpp"

namespace quillmont::openscad {

struct ScadImportOptions {
    std::optional<double> metres_per_unit;  // the caller's units; none: the format states none
    const std::atomic<std::uint8_t>* cancel = nullptr;  // non-zero: the read ends with an error
    ScadBudget budget;
    std::uint64_t boolean_work = std::uint64_t{1} << 32;
    bool read_library_folders = false;  // OPENSCADPATH folders are read only when allowed
};

// A program run and built, before it becomes a scene.
struct ScadProgramResult {
    std::vector<std::string> messages;  // "ECHO: " lines and unresolved include warnings
    std::vector<ScadSolid> solids;
    std::vector<std::string> warnings;    // what gave no geometry, each once
    std::vector<std::string> unresolved;  // include and use paths not found
    // What the source set left out and the run cut short, each a sentence of its own.
    std::vector<std::string> notes;
};

// The text must be UTF-8. Fails with the syntax error, the run's error or a budget's.
tl::expected<ScadProgramResult, std::string> evaluate_openscad(std::string_view text,
                                                               const FileLoader& loader,
                                                               const ScadImportOptions& options);

ReadResult import_openscad(std::span<const std::uint8_t> bytes, const FileLoader& loader,
                           const ScadImportOptions& options);

class OpenScadReader final : public FormatReader {
public:
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "OpenSCAD"; }
};

}  // namespace quillmont::openscad
