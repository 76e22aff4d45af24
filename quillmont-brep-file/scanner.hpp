#pragma once
// The BRep text scanner: the whole document cut into line-numbered tokens, and one cursor from
// which every section reader pulls typed values. Every read consumes exactly one token and
// fails with a "line {}: ..." message text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep-file/shape_kind.hpp"

namespace quillmont::brep_file {

// A reader failure: one message text.
using ReadError = std::string;
template <typename T>
using ReadResult = tl::expected<T, ReadError>;

struct BrepToken {
    std::string_view text;   // a view into the document text; never empty, never whitespace
    std::uint64_t line = 0;  // 1-based
};

// Borrows the document text: the tokens live as long as the text. `tokens` is the whole list
// or a stretch of it that one reader owns (a section read on a worker thread); `storage` keeps
// the list alive for every cursor over it.
struct TokenCursor {
    std::span<const BrepToken> tokens;
    std::size_t position = 0;
    std::shared_ptr<const std::vector<BrepToken>> storage;

    bool at_end() const { return position >= tokens.size(); }
    std::size_t remaining() const { return at_end() ? 0 : tokens.size() - position; }
    // The next token without consuming it; none at the end.
    const BrepToken* peek() const { return at_end() ? nullptr : &tokens[position]; }
    // The line of the next token; 0 when no token is left.
    std::uint64_t next_line() const { return at_end() ? 0 : tokens[position].line; }
};

TokenCursor tokenize_brep_text(std::string_view text);

// The next token, or the end-of-file message naming `label`.
ReadResult<BrepToken> read_token(TokenCursor& cursor, std::string_view label);

ReadResult<double> read_real(TokenCursor& cursor, std::string_view label);
ReadResult<std::int64_t> read_int(TokenCursor& cursor, std::string_view label);
// read_int, then the value must not be negative.
ReadResult<std::int64_t> read_count(TokenCursor& cursor, std::string_view label);
ReadResult<void> expect_token(TokenCursor& cursor, std::string_view expected);
ReadResult<void> read_continuity(TokenCursor& cursor, std::string_view label);
// An unsigned number, optionally with a continuity code glued to its end ("2C0" reads as 2).
ReadResult<std::uint64_t> read_index_with_continuity(TokenCursor& cursor, std::string_view label);

bool is_continuity_code(std::string_view text);
std::optional<ShapeKind> shape_kind_code(std::string_view text);

// The syntax of the typed reads, on a text alone (none when it is not of that form).
std::optional<double> parse_real(std::string_view text);
std::optional<std::int64_t> parse_int(std::string_view text);
// One optional "+" and one or more decimal digits, within the unsigned 64-bit range.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The messages shared by every reader.
ReadError end_of_file_error(std::string_view label);
ReadError count_error(std::uint64_t line, std::int64_t value, std::string_view label);

}  // namespace quillmont::brep_file
