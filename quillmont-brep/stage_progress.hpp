#pragma once
// The progress report of a long operation: a named stage with a known number of units, and
// the one-operation interface through which the operation hands each report to its caller.
// Reports are synchronous and never change a result; nothing cancels through them.

#include <cstddef>
#include <string_view>

namespace quillmont {

struct StageProgress {
    std::string_view stage;  // a static lower-case word ("meshing", "welding", ...)
    std::size_t done = 0;    // units of the stage that are finished, at most total
    std::size_t total = 0;

    friend bool operator==(const StageProgress&, const StageProgress&) = default;
};

// Borrowed for the operation's duration; it may keep state between reports.
class ProgressSink {
public:
    virtual void report(const StageProgress& progress) = 0;

protected:
    ~ProgressSink() = default;
};

// Ignores every report.
class NullProgressSink final : public ProgressSink {
public:
    void report(const StageProgress&) override {}
};

}  // namespace quillmont
