#pragma once
// Terminal input in raw mode, a stream of UTF-8 bytes, turned into key and mouse events:
// characters, arrow keys and SGR mouse reports. Reads may end inside a sequence, so the
// unconsumed tail stays pending for the next call; late answers to the capability probe
// (device control, operating-system and application strings) are swallowed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont::viewer {

enum class InputKind : std::uint8_t { Press = 0, Drag = 1, Release = 2, Wheel = 3, Key = 4 };

// Key codes above the Unicode range.
inline constexpr std::uint32_t KEY_UP = 0x110000;
inline constexpr std::uint32_t KEY_DOWN = 0x110001;
inline constexpr std::uint32_t KEY_LEFT = 0x110002;
inline constexpr std::uint32_t KEY_RIGHT = 0x110003;
inline constexpr std::uint32_t KEY_ESCAPE = 0x110004;

// Modifier bits of a mouse report.
inline constexpr std::uint8_t kModifierShift = 4;
inline constexpr std::uint8_t kModifierMeta = 8;
inline constexpr std::uint8_t kModifierControl = 16;

struct InputEvent {
    InputKind kind = InputKind::Key;
    std::uint8_t button = 0;     // 0 left, 1 middle, 2 right; Wheel: 1 turned up, 0 down
    std::uint8_t modifiers = 0;  // kModifier* bits
    std::uint32_t column = 0;    // 1-based as reported; for Key the key code
    std::uint32_t row = 0;       // 1-based

    std::uint32_t key() const { return column; }
    static InputEvent key_event(std::uint32_t code) { return InputEvent{InputKind::Key, 0, 0, code, 0}; }
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// The pending tail never grows past this: an unterminated string or sequence is kept only as
// much as decides how it ends.
inline constexpr std::size_t kMaxPendingInput = 4096;

// Appends bytes to pending, decodes every complete item from the start and leaves the rest
// pending.
std::vector<InputEvent> decode_input(std::string& pending, std::string_view bytes);

}  // namespace quillmont::viewer
