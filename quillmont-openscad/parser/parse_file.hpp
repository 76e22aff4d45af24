#pragma once
// One OpenSCAD source text to its top-level statements, or the six-line syntax error.

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-openscad/parser/syntax_tree.hpp"

namespace quillmont::openscad {

// The statements are built into `arena`; on a syntax error nothing is added to it.
tl::expected<std::vector<ScadStatementId>, std::string> parse_scad_file(ScadArena& arena,
                                                                        std::string_view text);

// A source parsed on its own: the arena and the statements in it.
struct ScadParsedFile {
    ScadArena arena;
    std::vector<ScadStatementId> statements;
};
tl::expected<ScadParsedFile, std::string> parse_scad_file(std::string_view text);

}  // namespace quillmont::openscad
