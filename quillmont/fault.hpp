#pragma once
// The one exception type: a failed invariant or an internal fault. Every C export guard and
// every worker thread catches it (and everything else) and turns it into an error return.

#include <stdexcept>
#include <string>

namespace quillmont {

class InternalFault : public std::runtime_error {
public:
    explicit InternalFault(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace quillmont
