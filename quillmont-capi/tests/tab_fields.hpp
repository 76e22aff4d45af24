#pragma once
// The tab-separated fields of one line of a peer's fixture table.

#include <string>
#include <vector>

namespace quillmont::test {

inline std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

}  // namespace quillmont::test
