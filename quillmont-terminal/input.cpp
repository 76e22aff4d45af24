#include "quillmont-terminal/input.hpp"

#include <optional>

#include "quillmont-terminal/probe.hpp"
#include "quillmont-terminal/utf8.hpp"

namespace quillmont::viewer {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

bool is_string_introducer(char c) { return c == 'P' || c == ']' || c == '_'; }
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }

std::optional<std::uint32_t> arrow_key(char final) {
    switch (final) {
        case 'A': return KEY_UP;
        case 'B': return KEY_DOWN;
        case 'C': return KEY_RIGHT;
        case 'D': return KEY_LEFT;
        default: return std::nullopt;
    }
}

// The end of a device control, operating-system or application string that starts at pos:
// the position after it, or none while it is incomplete.
std::optional<std::size_t> string_end(std::string_view text, std::size_t pos) {
    const char kind = text[pos + 1];
    for (std::size_t i = pos + 2; i < text.size(); ++i) {
        if (kind == ']' && text[i] == kBell) return i + 1;
        if (text[i] != kEscape) continue;
        if (i + 1 == text.size()) return std::nullopt;
        // Any other escape ends the string without being part of it.
        return text[i + 1] == '\\' ? i + 2 : i;
    }
    return std::nullopt;
}

// "<code;column;row" with final 'M' (pressed, dragged, wheel) or 'm' (released).
std::optional<InputEvent> mouse_report(std::string_view parameters, char final) {
    if (!is_valid_utf8(parameters)) return std::nullopt;
    const auto numbers = parse_csi_numbers(parameters);
    if (numbers.size() != 3) return std::nullopt;
    const std::uint32_t code = numbers[0];
    InputEvent event;
    event.button = static_cast<std::uint8_t>(code & 3);
    event.modifiers = static_cast<std::uint8_t>(code & 0x1C);
    event.column = numbers[1];
    event.row = numbers[2];
    if ((code & 64) != 0) {
        event.kind = InputKind::Wheel;
        event.button = (code & 1) == 0 ? 1 : 0;
    } else if (final == 'm') {
        event.kind = InputKind::Release;
    } else {
        event.kind = (code & 32) != 0 ? InputKind::Drag : InputKind::Press;
    }
    return event;
}

std::optional<InputEvent> control_sequence(std::string_view parameters, char final) {
    if (!parameters.empty() && parameters.front() == '<') {
        if (final == 'M' || final == 'm') return mouse_report(parameters.substr(1), final);
    }
    if (const auto key = arrow_key(final)) return InputEvent::key_event(*key);
    return std::nullopt;
}

// Shrinks an unterminated sequence to what still decides its outcome: for a string, the
// introducer and a trailing escape (which may pair with a backslash to come); for a control
// sequence, the introducer and whether it is a mouse report (whose numbers are by then too
// long to be valid, so ':' stands in for them).
void compact_pending(std::string& pending) {
    if (pending.size() <= kMaxPendingInput || pending.size() < 3 || pending[0] != kEscape) return;
    const char kind = pending[1];
    std::string kept{kEscape, kind};
    if (is_string_introducer(kind)) {
        if (pending.back() == kEscape) kept.push_back(kEscape);
    } else if (pending[2] == '<') {
        kept += "<:";
    }
    pending = std::move(kept);
}

}  // namespace

std::vector<InputEvent> decode_input(std::string& pending, std::string_view bytes) {
    pending.append(bytes);
    const std::string_view text = pending;
    std::vector<InputEvent> events;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char b = text[pos];
        if (b == kEscape) {
            if (pos + 1 == text.size()) break;
            const char c = text[pos + 1];
            if (c < 'O' || c > '_' || !(is_string_introducer(c) || c == 'O' || c == '[')) {
                // A lone Escape key; what follows is decoded on its own.
                events.push_back(InputEvent::key_event(KEY_ESCAPE));
                pos += 1;
                continue;
            }
            if (text.size() - pos < 3) break;
            if (is_string_introducer(c)) {
                const auto end = string_end(text, pos);
                if (!end) break;
                pos = *end;
                continue;
            }
            std::size_t final = pos + 2;
            while (final < text.size() && !is_final_byte(text[final])) ++final;
            if (final == text.size()) break;
            if (const auto event = control_sequence(text.substr(pos + 2, final - pos - 2), text[final])) {
                events.push_back(*event);
            }
            pos = final + 1;
            continue;
        }
        const std::size_t length = utf8_sequence_length(static_cast<unsigned char>(b));
        if (text.size() - pos < length) break;
        if (const auto character = utf8_single_character(text.substr(pos, length))) {
            events.push_back(InputEvent::key_event(*character));
        }
        pos += length;
    }
    pending.erase(0, pos);
    compact_pending(pending);
    return events;
}

}  // namespace quillmont::viewer
