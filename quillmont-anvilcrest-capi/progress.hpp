#pragma once
// The kernel's progress reports turned into calls of a host's C callback: each stage name is
// converted once per export call into a C text and the same pointer passed for every report of
// that stage; the texts live until the export returns.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest::capi {

// The host's function: stage name, done, total, the user pointer; what it returns is ignored.
using ProgressCallback = void (*)(const char* phase, std::size_t done, std::size_t total,
                                  void* user);

class PhaseNameCache final : public ProgressSink {
public:
    PhaseNameCache(ProgressCallback callback, void* user) : callback_(callback), user_(user) {}
    void report(const StageProgress& progress) override;

private:
    // (the stage name as reported, its C copy); unique_ptr keeps each copy's address fixed.
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> names_;
    ProgressCallback callback_;
    void* user_;
};

}  // namespace quillmont::anvilcrest::capi
