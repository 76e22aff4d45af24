// The report of a failed parse: where it stopped, in lines and characters, and the note that
// shows it.

#include <fmt/format.h>

#include "quillmont-peg/parser.hpp"
#include "quillmont-peg/utf8.hpp"

namespace quillmont::peg {

void locate_failure(std::string_view text, Failure& f) {
    const std::size_t pos = std::min(f.position, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos;) {
        const char c = text[i];
        if (c == '\r' && i + 1 < pos && text[i + 1] == '\n') {
            ++line, column = 1, i += 2;
        } else if (c == '\n') {
            ++line, column = 1, i += 1;
        } else {
            ++column;
            i += detail::decode(text, i).size;
        }
    }
    f.line = line;
    f.column = column;

    // From just after the last line feed before the position to just after the next one at
    // or after it.
    const std::size_t lf_before = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
    const std::size_t begin = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf_after = text.find('\n', pos);
    const std::size_t end = lf_after == std::string_view::npos ? text.size() : lf_after + 1;
    const std::string_view raw = text.substr(begin, end - begin);

    // A failure on a line break shows the break; elsewhere breaks are dropped.
    const bool on_break = pos < text.size() && (text[pos] == '\n' || text[pos] == '\r');
    f.line_text.clear();
    for (const char c : raw) {
        if (c == '\r' || c == '\n') {
            if (on_break) f.line_text += c == '\r' ? "\u240d" : "\u240a";
        } else {
            f.line_text += c;
        }
    }
}

namespace {

std::string enumerate(const Grammar& g, const std::vector<RuleId>& rules) {
    if (rules.size() == 1) return std::string(g.rule_name(rules[0]));
    if (rules.size() == 2)
        return fmt::format("{} or {}", g.rule_name(rules[0]), g.rule_name(rules[1]));
    std::string out;
    for (std::size_t i = 0; i + 1 < rules.size(); ++i) {
        if (i > 0) out += ", ";
        out += g.rule_name(rules[i]);
    }
    return fmt::format("{}, or {}", out, g.rule_name(rules.back()));
}

}  // namespace

std::string failure_message(const Grammar& g, const Failure& f) {
    if (!f.limit.empty()) return f.limit;
    const bool neg = !f.unexpected.empty();
    const bool pos = !f.expected.empty();
    if (neg && pos) {
        return fmt::format("unexpected {}; expected {}", enumerate(g, f.unexpected),
                           enumerate(g, f.expected));
    }
    if (neg) return "unexpected " + enumerate(g, f.unexpected);
    if (pos) return "expected " + enumerate(g, f.expected);
    return "unknown parsing error";
}

std::string render_failure(const Failure& f, std::string_view message) {
    const std::string number = std::to_string(f.line);
    const std::string pad(number.size(), ' ');
    // Under the column: a tab for each tab before it (so the marker lines up), else a blank.
    std::string marker;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < f.line_text.size() && chars + 1 < f.column; ++chars) {
        marker += f.line_text[i] == '\t' ? '\t' : ' ';
        i += detail::decode(f.line_text, i).size;
    }
    marker += "^---";
    return fmt::format("{0}--> {1}:{2}\n{0} |\n{1} | {3}\n{0} | {4}\n{0} |\n{0} = {5}", pad, number,
                       f.column, f.line_text, marker, message);
}

}  // namespace quillmont::peg
