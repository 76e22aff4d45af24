#include "quillmont-anvilcrest-capi/progress.hpp"

namespace quillmont::anvilcrest::capi {

void PhaseNameCache::report(const StageProgress& progress) {
    if (callback_ == nullptr) return;
    const std::string* text = nullptr;
    for (const auto& [name, copy] : names_) {
        if (name == progress.stage) {
            text = copy.get();
            break;
        }
    }
    if (text == nullptr) {
        // A name with a NUL inside would reach the host cut short: it gets a plain word instead.
        auto copy = std::make_unique<std::string>(
            progress.stage.find('\0') == std::string_view::npos ? progress.stage
                                                                : std::string_view("phase"));
        text = copy.get();
        names_.emplace_back(std::string(progress.stage), std::move(copy));
    }
    callback_(text->c_str(), progress.done, progress.total, user_);
}

}  // namespace quillmont::anvilcrest::capi
