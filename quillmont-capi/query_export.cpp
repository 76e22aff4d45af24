// quillmont_query: a filter of the node query language run over the document's node table.

#include <cstring>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-utils/query/query.hpp"
#include "quillmont/utf8.hpp"

extern "C" {

// Runs a text filter over the document's scene and hands the matching node numbers to the host.
// The filter must be present, valid UTF-8 and parse as a query; the first check that fails sets
// the last error and returns 0. A valid filter without matches also returns 0, so the count alone
// does not tell the two apart.
QUILLMONT_API uint32_t quillmont_query(const QuillmontDocument* document, const char* filter, uint32_t* out,
                                       uint32_t capacity) {
    qc::enter("query", document);
    const qc::Document* doc = qc::doc_of(document);
    if (doc == nullptr) return 0;
    return qc::guarded<uint32_t>(
        0,
        [&]() -> uint32_t {
            namespace qq = quillmont::query;
            if (filter == nullptr) {
                qc::set_last_error_str("no filter given");
                return 0;
            }
            const std::string_view text(filter, std::strlen(filter));
            if (!quillmont::is_valid_utf8(text)) {
                qc::set_last_error_str("the filter is not valid UTF-8");
                return 0;
            }
            const auto query = qq::parse_query(text);
            if (!query) {
                qc::set_last_error(qq::render_query_error(query.error()));
                return 0;
            }
            const std::vector<std::uint64_t> matches = qq::run_query(*query, doc->scene);
            if (out != nullptr) {
                // Writes at most capacity numbers but returns the full count: 10 matches with a
                // capacity of 4 fill out[0] to out[3] and return 10. A null out only counts.
                const std::size_t n = std::min<std::size_t>(matches.size(), capacity);
                for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<uint32_t>(matches[k]);
            }
            return static_cast<uint32_t>(matches.size());
        },
        true);
}

}  // extern "C"
