#pragma once
// Internal to the section readers: unwrap a ReadResult or pass its message up unchanged.

#define QM_TRY_ASSIGN(var, expr)                                               \
    auto var##_result = (expr);                                                \
    if (!var##_result) return tl::unexpected(std::move(var##_result.error())); \
    auto var = std::move(*var##_result)

#define QM_TRY(expr)                                                             \
    do {                                                                         \
        auto try_result_ = (expr);                                               \
        if (!try_result_) return tl::unexpected(std::move(try_result_.error())); \
    } while (false)

// A real into a new double `var`, or read_real's message passed up.
#define QM_TRY_REAL(var, cursor, label) \
    double var;                         \
    if (!take_real((cursor), var)) return tl::unexpected(real_error((cursor), (label)))
