#include "quillmont/scene/core_error.hpp"

#include <cstdio>

namespace quillmont {

namespace {

std::string core_error_quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

std::string core_error_os_debug(const std::error_code& error) {
    return "Os { code: " + std::to_string(error.value()) +
           ", message: " + core_error_quoted(error.message()) + " }";
}

}  // namespace

std::string core_error_display(const CoreError& error) {
    struct Visitor {
        std::string operator()(const CoreError::IoError& e) const {
            return "I/O error (" + e.error.message() + ") occurred while reading " + e.path;
        }
        std::string operator()(const CoreError::UnknownFormat&) const {
            return "unknown CAD file format";
        }
        std::string operator()(const CoreError::ParsingError& e) const {
            return "parsing error: " + e.message;
        }
        std::string operator()(const CoreError::WriteError& e) const {
            std::string out = "I/O error (" + e.error.message() + ") occurred while writing";
            if (!e.path.empty()) out += " " + e.path;
            return out;
        }
        std::string operator()(const CoreError::InvalidConvention& e) const {
            return "invalid convention: " + e.message;
        }
    };
    return std::visit(Visitor{}, error.kind);
}

std::string core_error_debug(const CoreError& error) {
    struct Visitor {
        std::string operator()(const CoreError::IoError& e) const {
            return "IoError(" + core_error_os_debug(e.error) + ", " + core_error_quoted(e.path) + ")";
        }
        std::string operator()(const CoreError::UnknownFormat&) const { return "UnknownFormat"; }
        std::string operator()(const CoreError::ParsingError& e) const {
            return "ParsingError(" + core_error_quoted(e.message) + ")";
        }
        std::string operator()(const CoreError::WriteError& e) const {
            return "WriteError(" + core_error_os_debug(e.error) + ", " + core_error_quoted(e.path) +
                   ")";
        }
        std::string operator()(const CoreError::InvalidConvention& e) const {
            return "InvalidConvention(" + core_error_quoted(e.message) + ")";
        }
    };
    return std::visit(Visitor{}, error.kind);
}

}  // namespace quillmont
