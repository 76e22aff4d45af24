#pragma once
// Early returns for the record readers, which pass a field reader's message up unchanged.

#include <utility>

#define SAT_TRY(var, expr)                                                     \
    auto var##_result = (expr);                                                \
    if (!var##_result) return tl::unexpected(std::move(var##_result.error())); \
    auto var = std::move(*var##_result)

#define SAT_DO(expr) \
    if (auto done_ = (expr); !done_) return tl::unexpected(std::move(done_.error()))
