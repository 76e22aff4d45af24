/*
 * Turns a CoreError into text in two forms: a sentence for messages, and a structured form that
 * names the error kind and quotes its strings. Both visit the variant in error.kind with one
 * overload per kind, so a new kind without an overload in both visitors fails to compile.
 */
#include "quillmont/scene/core_error.hpp"

#include <cstdio>

#include "quillmont/quoted_text.hpp"

namespace quillmont {

namespace {

// Shared by the two kinds that carry a std::error_code. It shows the number beside the message,
// because the message wording depends on the error category and platform.
std::string core_error_os_debug(const std::error_code& error) {
    return "Os { code: " + std::to_string(error.value()) +
           ", message: " + quoted_text(error.message()) + " }";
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
            // A write error may have no path; the sentence then ends at "writing" with no trailing
            // space.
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
            return "IoError(" + core_error_os_debug(e.error) + ", " + quoted_text(e.path) + ")";
        }
        std::string operator()(const CoreError::UnknownFormat&) const { return "UnknownFormat"; }
        std::string operator()(const CoreError::ParsingError& e) const {
            return "ParsingError(" + quoted_text(e.message) + ")";
        }
        std::string operator()(const CoreError::WriteError& e) const {
            // Unlike the display form, an empty path is still passed on here, so WriteError keeps
            // two fields.
            return "WriteError(" + core_error_os_debug(e.error) + ", " + quoted_text(e.path) + ")";
        }
        std::string operator()(const CoreError::InvalidConvention& e) const {
            return "InvalidConvention(" + quoted_text(e.message) + ")";
        }
    };
    return std::visit(Visitor{}, error.kind);
}

}  // namespace quillmont
