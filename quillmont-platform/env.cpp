#include "quillmont-platform/env.hpp"

#include <cstdlib>

namespace quillmont::platform {

std::optional<std::string> env_var(const char* name) {
    // getenv is safe against concurrent getenv; nothing in the libraries calls setenv.
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool env_flag(const char* name) {
    auto value = env_var(name);
    return value && !value->empty() && *value != "0";
}

}  // namespace quillmont::platform
