#pragma once
// The viewer's internal fault: a failed invariant or an index out of range. The exports'
// guard turns it (and any other exception) into "quillmont-terminal panicked: {what()}".

#include <stdexcept>
#include <string>

namespace quillmont::viewer {

class ViewerFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void viewer_fault(const std::string& text) { throw ViewerFault(text); }

}  // namespace quillmont::viewer
