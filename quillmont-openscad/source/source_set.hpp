#pragma once
// The source set: a main OpenSCAD source and every file its include and use statements name,
// parsed into one arena. Included files are spliced into their includers; used files become
// libraries, each parsed once. Files that cannot be found or parsed are recorded, not errors.
//
// Paths come from program text, so they are confined: no absolute paths, no NUL, nothing that
// climbs out of the including file's folder space or a library folder with "..", regular files
// only, under a size cap; the disk is read only for library folders and only when the host
// allows it; and the total expansion of includes is bounded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-openscad/parser/syntax_tree.hpp"
#include "quillmont/scene/reader.hpp"

namespace quillmont::openscad {

struct ScadSourceFile {
    std::string path;  // normalised; for the main source the name the caller gave
    std::vector<ScadStatementId> statements;
    std::vector<std::size_t> used_libraries;  // library indices, each once, in order of first use
};

struct ScadSourceSet {
    ScadArena arena;  // every statement of every file below
    ScadSourceFile main;
    std::vector<ScadSourceFile> libraries;  // position = library index
    std::vector<std::string> unresolved;    // include and use paths as written, in order met
    std::vector<std::string> warnings;      // includes left out, one sentence each
};

struct ScadSourceOptions {
    // Files beside the main source; may be empty (a source opened from memory).
    FileLoader loader;
    // Library folders are read from the file system only when the host allows it.
    bool read_library_folders = false;
    // The folders; when absent, taken from OPENSCADPATH.
    std::optional<std::vector<std::string>> library_folders;
    std::size_t max_file_bytes = std::size_t{64} << 20;
    // Bytes of include and use text parsed in one load, and how deep includes and uses nest.
    std::size_t max_total_bytes = std::size_t{256} << 20;
    std::size_t max_sources = 20000;
    std::size_t max_nesting = 64;
};

// The folders of an OPENSCADPATH value: split at ";" (and ":" on POSIX systems), each piece
// trimmed of white space, empty pieces dropped.
std::vector<std::string> scad_library_folders(std::string_view value);

// The folders of the environment's OPENSCADPATH; none when unset or not UTF-8.
std::vector<std::string> scad_library_folders_from_environment();

// Lexical clean-up: "." dropped, ".." removes the name before it and stays where there is
// none (at the start, after a root, after another "..").
std::string normalize_scad_path(std::string_view path);

// The main source's syntax error fails the load, with the parser's text unchanged.
tl::expected<ScadSourceSet, std::string> load_scad_sources(std::string_view name,
                                                           std::string_view text,
                                                           const ScadSourceOptions& options);

}  // namespace quillmont::openscad
