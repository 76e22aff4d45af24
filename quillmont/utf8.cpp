#include "quillmont/utf8.hpp"

namespace quillmont {

Utf8Census utf8_census(std::string_view bytes) {
    Utf8Census census;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point == Utf8Step::kIllFormed) {
            ++census.ill_formed;
        } else if (step.length > 1) {
            ++census.multibyte;
        }
        i += step.length;
    }
    return census;
}

std::string utf8_with_replacement(std::string_view bytes) {
    std::string out;
    // Each replaced byte grows to three, everything else keeps its length; a few replaced
    // bytes are the common case.
    out.reserve(bytes.size() + 64);
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point == Utf8Step::kIllFormed) {
            append_utf8(out, kReplacement);
        } else {
            out.append(bytes.substr(i, step.length));
        }
        i += step.length;
    }
    return out;
}

}  // namespace quillmont
