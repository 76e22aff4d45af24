#pragma once
// CoreError: the failure of reading a file into a scene or of writing a mesh or scene.

#include <string>
#include <system_error>
#include <variant>

namespace quillmont {

struct CoreError {
    struct IoError {
        std::error_code error;
        std::string path;
    };
    struct UnknownFormat {};
    struct ParsingError {
        std::string message;
    };
    // A writer to a byte output may carry an empty path.
    struct WriteError {
        std::error_code error;
        std::string path;
    };
    struct InvalidConvention {
        std::string message;
    };
    std::variant<IoError, UnknownFormat, ParsingError, WriteError, InvalidConvention> kind;
};

// "I/O error (No such file or directory) occurred while reading a.step", "unknown CAD file
// format", "parsing error: ...", "invalid convention: ...".
std::string core_error_display(const CoreError& error);

// The variant's name with its payload, texts quoted and escaped:
// ParsingError("bad \"x\""), UnknownFormat, IoError(Os { code: 2, message: "..." }, "a.step").
std::string core_error_debug(const CoreError& error);

}  // namespace quillmont
