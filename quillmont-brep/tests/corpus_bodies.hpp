#pragma once
// Every body that the BRep reader gives for the shared corpus, read once per test process.

#include <string>
#include <vector>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::testing {

struct CorpusBody {
    std::string file;
    SharedBrep body;
};

// Empty when the corpus is absent; files the reader refuses give no body.
inline const std::vector<CorpusBody>& corpus_bodies() {
    namespace bf = brep_file;
    static const std::vector<CorpusBody> bodies = [] {
        std::vector<CorpusBody> out;
        for (const std::string& file : bf::testing::brep_corpus_files()) {
            const std::string bytes =
                bf::testing::read_file_bytes(bf::testing::brep_corpus_dir() / file);
            auto text = bf::check_brep_text(bytes);
            if (!text) continue;
            auto document = bf::parse_brep_document(*text);
            if (!document) continue;
            auto nodes = bf::convert_body_nodes(*document);
            if (!nodes) continue;
            for (bf::BodyNode& node : nodes->bodies) out.push_back({file, std::move(node.body)});
        }
        return out;
    }();
    return bodies;
}

}  // namespace quillmont::testing
