#include "quillmont-openscad/parser/parse_file.hpp"

#include <fmt/format.h>

#include "quillmont-openscad/parser/build.hpp"

namespace quillmont::openscad {

tl::expected<std::vector<ScadStatementId>, std::string> parse_scad_file(ScadArena& arena,
                                                                        std::string_view text) {
    auto tree = scad_parser_parse(static_cast<std::uint32_t>(ScadRule::file), text);
    if (!tree) {
        peg::Failure& f = tree.error();
        peg::locate_failure(text, f);
        return tl::unexpected(peg::render_failure(f, peg::failure_message(scad_grammar(), f)));
    }
    std::vector<ScadStatementId> out;
    const ScadArena::Mark mark = arena.mark();
    try {
        for (const ScadParseNode file : tree->tops()) {
            for (const ScadParseNode c : file.children()) {
                if (scad_rule_of(c) == ScadRule::statement) {
                    out.push_back(build_scad_statement(arena, c));
                }
            }
        }
    } catch (const ScadTooDeep& deep) {
        arena.rollback(mark);
        peg::Failure f;
        f.position = deep.position;
        f.limit = fmt::format("expression nested deeper than {} levels", kScadMaxExprDepth);
        peg::locate_failure(text, f);
        return tl::unexpected(peg::render_failure(f, f.limit));
    }
    return out;
}

tl::expected<ScadParsedFile, std::string> parse_scad_file(std::string_view text) {
    ScadParsedFile parsed;
    auto statements = parse_scad_file(parsed.arena, text);
    if (!statements) return tl::unexpected(std::move(statements.error()));
    parsed.statements = std::move(*statements);
    return parsed;
}

}  // namespace quillmont::openscad
