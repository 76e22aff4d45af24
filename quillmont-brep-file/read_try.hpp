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

// A whole number into a new std::int64_t `var`, or read_int's message passed up: short numbers
// are taken without a result to build and unwrap.
#define QM_TRY_INT(var, cursor, label)                                         \
    std::int64_t var;                                                          \
    if (!take_short_int((cursor), var)) {                                      \
        auto var##_full = read_int_in_full((cursor), (label));                 \
        if (!var##_full) return tl::unexpected(std::move(var##_full.error())); \
        var = *var##_full;                                                     \
    }

// The same for read_count.
#define QM_TRY_COUNT(var, cursor, label)                                                       \
    std::int64_t var;                                                                          \
    if ((cursor).at_end() || (cursor).next.text[0] == '-' || !take_short_int((cursor), var)) { \
        auto var##_full = read_count_in_full((cursor), (label));                               \
        if (!var##_full) return tl::unexpected(std::move(var##_full.error()));                 \
        var = *var##_full;                                                                     \
    }
