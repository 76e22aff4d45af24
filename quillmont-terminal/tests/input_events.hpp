#pragma once
// Input events written short, for tests that feed the viewer keys and mouse reports.

#include <cstdint>

#include "quillmont-terminal/input.hpp"

namespace quillmont::viewer::testing {

inline InputEvent key(std::uint32_t code) {
    return InputEvent::key_event(code);
}
inline InputEvent mouse(InputKind kind, std::uint8_t button, std::uint8_t modifiers,
                        std::uint32_t column, std::uint32_t row) {
    return InputEvent{kind, button, modifiers, column, row};
}

}  // namespace quillmont::viewer::testing
