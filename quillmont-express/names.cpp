#include "quillmont-express/names.hpp"

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::express {

std::string utf8_fault(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step step = utf8_step(s, i);
        if (step.code_point == Utf8Step::kIllFormed) {
            // A lead byte that runs into the end is cut short; anything else is the
            // maximal subpart that no well-formed sequence continues.
            const auto b0 = static_cast<unsigned char>(s[i]);
            const bool lead = b0 >= 0xc2 && b0 <= 0xf4;
            if (lead && i + step.length >= s.size())
                return "incomplete utf-8 byte sequence from index " + std::to_string(i);
            return "invalid utf-8 sequence of " + std::to_string(step.length) +
                   " bytes from index " + std::to_string(i);
        }
        i += step.length;
    }
    return {};
}

}  // namespace quillmont::express
