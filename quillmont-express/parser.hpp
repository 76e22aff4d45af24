#pragma once
// EXPRESS text to schema declarations: the grammar over the whole text, then one walk of the
// parse tree that keeps names, versions, TYPE declarations and entities with their
// supertypes and explicit attributes.

#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-express/model.hpp"

namespace quillmont::express {

// One SchemaDecl per SCHEMA block, in text order (never empty), or the Parse error with the
// rendered failure. A text that fails anywhere yields no schema at all.
tl::expected<std::vector<SchemaDecl>, ExpressError> parse_express(std::string_view text);

// parse_express, then index_express_model.
tl::expected<ExpressModel, ExpressError> schema_from_express(std::string_view text);

}  // namespace quillmont::express
