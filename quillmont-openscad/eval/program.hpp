#pragma once
// A whole program: its libraries loaded once each into scopes of their own, their definitions
// brought into the sources that use them, then the main source's statements run.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-openscad/eval/context.hpp"
#include "quillmont-openscad/eval/node.hpp"
#include "quillmont-openscad/source/source_set.hpp"

namespace quillmont::openscad {

struct ScadRunResult {
    std::vector<std::string> messages;  // "ECHO: " lines and unresolved include warnings
    std::vector<ScadNode> nodes;
    std::vector<std::string> warnings;  // what the run cut short, each once
};

struct ScadRunOptions {
    ScadBudget budget;
    const std::atomic<std::uint8_t>* cancel = nullptr;  // non-zero: stop soon
    // The highest address of the stack the run uses, for the stack watch; none: not watched.
    const char* stack_base = nullptr;
};

tl::expected<ScadRunResult, ScadError> run_scad_program(const ScadSourceSet& sources,
                                                        const ScadRunOptions& options);

}  // namespace quillmont::openscad
