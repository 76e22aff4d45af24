/*
 * Resolves the include and use statements of an OpenSCAD program into one ScadSourceSet.
 * load_scad_sources parses the main text and passes its statements to a Loader, which walks them,
 * looks up each named file through the caller's loader or in the library folders, parses it into
 * the shared arena and walks it in turn. An include adds statements to its includer, while a use
 * adds a library index. The chain of open includes, the nesting depth and the budget counters keep
 * this recursion finite. A syntax error in the main text ends the load; a file that is missing or
 * does not parse is noted in the set.
 */
#include "quillmont-openscad/source/source_set.hpp"

#include <filesystem>
#include <span>
#include <unordered_map>
#include <utility>

#include "quillmont-openscad/parser/parse_file.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont-platform/files.hpp"
#include "quillmont-platform/unicode_space.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::openscad {

namespace {

namespace fs = std::filesystem;

// Where a file was found: through the loader, or in library folder `folder`.
struct Origin {
    std::optional<std::size_t> folder;
    std::string relative;  // normalised, within the loader's space or the folder
};

struct Found {
    std::string path;  // what identifies the file: the loader path or the joined folder path
    Origin origin;
    std::string text;
};

bool has_root(const fs::path& p) {
    return p.has_root_path();
}

// Expects a lexically normal path, where a ".." that nothing could cancel stands at the front, so
// the first component decides. "a/../../b" normalises to "../b" and climbs out; "a/../b" becomes
// "b" and does not.
bool climbs_out(const fs::path& normal) {
    const auto first = normal.begin();
    return first != normal.end() && *first == "..";
}

// "parts/a.scad" gives "parts" and "a.scad" gives an empty folder, so joining a name to the latter
// leaves the name as written.
std::string parent_of(std::string_view relative) {
    return fs::path(std::string(relative)).parent_path().generic_string();
}

// Serves a single load. It keeps references to the options and the set and a view of the main
// text, so all three must outlive it.
class Loader {
public:
    Loader(const ScadSourceOptions& options, ScadSourceSet& set, std::string_view main_text)
        : o_(options), set_(set), main_text_(main_text) {
        if (o_.read_library_folders) {
            folders_ =
                o_.library_folders ? *o_.library_folders : scad_library_folders_from_environment();
        }
    }

    ScadSourceFile expand(std::string path, const Origin& origin,
                          std::vector<ScadStatementId> statements, std::vector<std::string>& chain,
                          std::size_t nesting) {
        ScadSourceFile out;
        out.path = std::move(path);
        expand_into(out, origin, statements, chain, nesting, true);
        return out;
    }

private:
    // Below the top level only includes are expanded; a use stays where it is written.
    void expand_into(ScadSourceFile& out, const Origin& origin,
                     std::span<const ScadStatementId> statements, std::vector<std::string>& chain,
                     std::size_t nesting, bool top) {
        const std::string folder = parent_of(origin.relative);
        for (const ScadStatementId id : statements) {
            // Read only up to the copy of the path below: including or using a file adds
            // statements to the arena, after which this reference may no longer hold.
            const ScadStatement& s = set_.arena.statement(id);
            if (s.kind != ScadStatementKind::Include &&
                (s.kind != ScadStatementKind::Use || !top)) {
                out.statements.push_back(nested(out, origin, id, chain, nesting));
                continue;
            }
            const bool include = s.kind == ScadStatementKind::Include;
            const std::string written(set_.arena.text(s.text));
            std::optional<Found> found;
            // The main source has nesting 0, so with a limit of 64 files are looked up at levels 0
            // to 63. From 64 on nothing is looked up, and the path is recorded like that of a
            // missing file.
            if (nesting < o_.max_nesting) found = resolve(origin, folder, written);
            if (!found) {
                set_.unresolved.push_back(written);
                continue;
            }
            if (include) {
                include_file(out, std::move(*found), written, chain, nesting);
            } else {
                use_file(out, std::move(*found), written, nesting);
            }
        }
    }

    // An include inside a block or a body is spliced there, as at the top level; statements
    // without one keep their identity.
    ScadStatementId nested(ScadSourceFile& out, const Origin& origin, ScadStatementId id,
                           std::vector<std::string>& chain, std::size_t nesting) {
        ScadStatement s = set_.arena.statement(id);  // a copy: the arena grows below
        bool changed = false;
        const auto sub = [&](ScadStatementId& child) {
            if (child == kScadNone) return;
            const ScadStatementId now = nested(out, origin, child, chain, nesting);
            changed = changed || now != child;
            child = now;
        };
        if (s.kind == ScadStatementKind::Block) {
            const auto inner = set_.arena.statements(s.run);
            // Copied out because expand_into adds to the arena, and kept to tell afterwards
            // whether the block changed. An unchanged block gets no new run, which lets the
            // statements around it keep their ids too.
            const std::vector<ScadStatementId> before(inner.begin(), inner.end());
            ScadSourceFile block;
            expand_into(block, origin, before, chain, nesting, false);
            for (const std::size_t i : block.used_libraries) add_used(out, i);
            if (block.statements != before) {
                s.run = set_.arena.add_statements(block.statements);
                changed = true;
            }
        } else if (s.kind == ScadStatementKind::ModuleDefinition ||
                   s.kind == ScadStatementKind::Instantiation) {
            sub(s.body);
            if (s.kind == ScadStatementKind::Instantiation) sub(s.other);
        }
        return changed ? set_.arena.add(s) : id;
    }

    static void add_used(ScadSourceFile& file, std::size_t index) {
        for (const std::size_t i : file.used_libraries) {
            if (i == index) return;
        }
        file.used_libraries.push_back(index);
    }

    // The budget of parsed include and use text: a file that includes the next one twice,
    // thirty deep, stops here long before it expands 2^30 times.
    bool take_budget(std::size_t bytes) {
        // Bytes are added only after this test, so total_bytes_ never passes the limit and the
        // subtraction cannot wrap. With 256 allowed and 200 taken, a file of 56 bytes fits and one
        // of 57 is refused. The charge comes before parsing, so a file that then fails to parse
        // has still used its share.
        if (sources_ >= o_.max_sources || bytes > o_.max_total_bytes - total_bytes_) return false;
        ++sources_;
        total_bytes_ += bytes;
        return true;
    }

    void include_file(ScadSourceFile& out, Found found, const std::string& written,
                      std::vector<std::string>& chain, std::size_t nesting) {
        // A file that includes itself, directly or through others, is left out where it would
        // come in again. The main source is known by its text: its own name is not known here.
        bool again = in_main_ && found.text == main_text_;
        for (const std::string& on : chain) again = again || on == found.path;
        if (again) {
            set_.warnings.push_back("include <" + written +
                                    "> left out: it would include a file inside itself");
            return;
        }
        if (!take_budget(found.text.size())) {
            set_.unresolved.push_back(written);
            return;
        }
        auto parsed = parse_scad_file(set_.arena, found.text);
        if (!parsed) {
            set_.unresolved.push_back(written);
            return;
        }
        // The path is on the chain only while its own statements are expanded. Once it is popped,
        // a later include of the same file splices its statements again; only inclusion within
        // itself is stopped.
        chain.push_back(found.path);
        ScadSourceFile inner =
            expand(found.path, found.origin, std::move(*parsed), chain, nesting + 1);
        chain.pop_back();
        out.statements.insert(out.statements.end(), inner.statements.begin(),
                              inner.statements.end());
        for (const std::size_t i : inner.used_libraries) add_used(out, i);
    }

    void use_file(ScadSourceFile& out, Found found, const std::string& written,
                  std::size_t nesting) {
        // A library that is loaded, or still being expanded further up the stack, is not charged
        // or parsed again. Only the index is recorded.
        if (const auto it = libraries_.find(found.path); it != libraries_.end()) {
            add_used(out, it->second);
            return;
        }
        if (!take_budget(found.text.size())) {
            set_.unresolved.push_back(written);
            return;
        }
        auto parsed = parse_scad_file(set_.arena, found.text);
        if (!parsed) {
            set_.unresolved.push_back(written);
            return;
        }
        // The index is reserved before the library is expanded, so that a use cycle finds it.
        const std::size_t index = set_.libraries.size();
        libraries_.emplace(found.path, index);
        set_.libraries.push_back(ScadSourceFile{found.path, {}, {}});
        // A library is expanded once for all its users, so it starts a chain of its own rather
        // than inheriting that of the file that happened to name it first. in_main_ is off
        // meanwhile and is put back afterwards, since the walk of the main source goes on.
        std::vector<std::string> chain{found.path};
        const bool in_main = std::exchange(in_main_, false);
        ScadSourceFile library =
            expand(found.path, found.origin, std::move(*parsed), chain, nesting + 1);
        in_main_ = in_main;
        // Stored through the index after the expansion: uses inside the library may have appended
        // to the vector and moved its elements, so a reference taken earlier could dangle.
        set_.libraries[index] = std::move(library);
        add_used(out, index);
    }

    std::optional<Found> resolve(const Origin& from, const std::string& folder,
                                 const std::string& written) {
        if (written.empty() || written.find('\0') != std::string::npos) return std::nullopt;
        const fs::path raw(written);
        if (has_root(raw) || raw.has_root_name()) return std::nullopt;
        // Beside the including file, in the space it was found in.
        const fs::path beside = (fs::path(folder) / raw).lexically_normal();
        // From "parts/a.scad", "../b.scad" becomes "b.scad" and is looked up, while "../../b.scad"
        // becomes "../b.scad" and is not. A miss here is not final, as the library folders are
        // tried next with the path as written.
        if (!climbs_out(beside) && !beside.empty()) {
            const std::string relative = normalize_scad_path(beside.generic_string());
            if (!from.folder) {
                if (auto text = from_loader(relative)) {
                    return Found{relative, Origin{std::nullopt, relative}, std::move(*text)};
                }
            } else if (auto f = from_folder(*from.folder, relative)) {
                return f;
            }
        }
        // Then the library folders, in order.
        const fs::path plain = raw.lexically_normal();
        if (climbs_out(plain) || plain.empty()) return std::nullopt;
        const std::string relative = normalize_scad_path(plain.generic_string());
        for (std::size_t k = 0; k < folders_.size(); ++k) {
            if (auto f = from_folder(k, relative)) return f;
        }
        return std::nullopt;
    }

    std::optional<std::string> from_loader(const std::string& relative) {
        if (!o_.loader) return std::nullopt;
        auto bytes = o_.loader(relative);
        if (!bytes || bytes->size() > o_.max_file_bytes) return std::nullopt;
        std::string text(bytes->begin(), bytes->end());
        if (!is_valid_utf8(text)) return std::nullopt;
        return text;
    }

    // A regular file inside library folder k, symbolic links included only where they stay
    // inside it.
    std::optional<Found> from_folder(std::size_t k, const std::string& relative) {
        if (k >= folders_.size()) return std::nullopt;
        std::error_code ec;
        // Both the folder and the file are made canonical, so links are followed before the two
        // are compared. Comparing the joined names alone would miss a link that leads out of the
        // folder.
        const fs::path root = fs::canonical(fs::path(folders_[k]), ec);
        if (ec) return std::nullopt;
        const fs::path file = fs::canonical(root / relative, ec);
        if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
        const fs::path inside = file.lexically_relative(root);
        if (inside.empty() || climbs_out(inside) || has_root(inside)) return std::nullopt;
        const auto size = fs::file_size(file, ec);
        if (ec || size > o_.max_file_bytes) return std::nullopt;
        auto bytes = platform::read_whole_file(file.string());
        // The size is tested again on the bytes read, because the file can change after file_size
        // was asked.
        if (!bytes || bytes->size() > o_.max_file_bytes) return std::nullopt;
        std::string text(bytes->begin(), bytes->end());
        if (!is_valid_utf8(text)) return std::nullopt;
        // The identity is built from the folder as it was listed, not from its canonical form. The
        // origin keeps k, so that this file's own includes are first looked for beside it in the
        // same folder.
        return Found{normalize_scad_path((fs::path(folders_[k]) / relative).generic_string()),
                     Origin{k, relative}, std::move(text)};
    }

    const ScadSourceOptions& o_;
    ScadSourceSet& set_;
    std::string_view main_text_;
    bool in_main_ = true;  // expanding the main source, not a library
    std::vector<std::string> folders_;
    std::unordered_map<std::string, std::size_t> libraries_;
    std::size_t sources_ = 0;
    std::size_t total_bytes_ = 0;
};

}  // namespace

std::vector<std::string> scad_library_folders(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The index runs one past the last character, so the end closes the final piece as a separator
    // would. The size is tested first, which keeps value[i] in range. "a;;b" gives "a" and "b".
    for (std::size_t i = 0; i <= value.size(); ++i) {
#ifdef _WIN32
        // A colon does not split here, because it belongs to a drive letter, as in "C:/lib".
        const bool split = i == value.size() || value[i] == ';';
#else
        const bool split = i == value.size() || value[i] == ';' || value[i] == ':';
#endif
        if (!split) continue;
        const std::string_view piece = trim_unicode_space(value.substr(start, i - start));
        if (!piece.empty()) out.emplace_back(piece);
        start = i + 1;
    }
    return out;
}

std::vector<std::string> scad_library_folders_from_environment() {
    const std::optional<std::string> value = platform::env_var("OPENSCADPATH");
    if (!value || !is_valid_utf8(*value)) return {};
    return scad_library_folders(*value);
}

std::string normalize_scad_path(std::string_view path) {
    fs::path out;
    bool has_name = false;  // the last component appended is a normal name
    std::vector<bool> names;
    for (const fs::path& part : fs::path(std::string(path))) {
        const std::string s = part.generic_string();
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            // names has one flag for each component of out, and only a normal name can be removed.
            // For "a/../../b" the first ".." removes "a", the second finds nothing and stays, and
            // the result is "../b".
            if (!names.empty() && names.back()) {
                out = out.parent_path();
                names.pop_back();
                continue;
            }
            out /= part;
            names.push_back(false);
            continue;
        }
        out /= part;
        // A root is flagged false, so a ".." after it is kept instead of removing the root.
        has_name = part != part.root_name() && part != part.root_directory();
        names.push_back(has_name);
    }
    return out.generic_string();
}

tl::expected<ScadSourceSet, std::string> load_scad_sources(std::string_view name,
                                                           std::string_view text,
                                                           const ScadSourceOptions& options) {
    ScadSourceSet set;
    auto parsed = parse_scad_file(set.arena, text);
    if (!parsed) return tl::unexpected(std::move(parsed.error()));
    const std::string main = normalize_scad_path(name);
    Loader loader(options, set, text);
    std::vector<std::string> chain;
    // The main text is not charged to the budget. The chain starts empty, since include_file
    // recognises the main source by its text.
    set.main = loader.expand(main, Origin{std::nullopt, main}, std::move(*parsed), chain, 0);
    return set;
}

}  // namespace quillmont::openscad
