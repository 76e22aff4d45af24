/* The checks of the host programs: CHECK counts a passed or failed condition and names a
 * failed one on stderr; check_summary prints the counts and gives the exit status. */
#ifndef QUILLMONT_HOST_CHECK_H
#define QUILLMONT_HOST_CHECK_H

#include <stdio.h>
#include <string.h>

static int failures = 0;
static int passes = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (cond) {                                                            \
            ++passes;                                                          \
        } else {                                                               \
            ++failures;                                                        \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                      \
    } while (0)

/* Checks that a library's last-error text (got) is the expected one. */
#define CHECK_TEXT(got, expected)                                                              \
    do {                                                                                       \
        const char *got_ = (got);                                                              \
        if (got_ != NULL && strcmp(got_, expected) == 0) {                                     \
            ++passes;                                                                          \
        } else {                                                                               \
            ++failures;                                                                        \
            fprintf(stderr, "%s:%d: last error \"%s\", expected \"%s\"\n", __FILE__, __LINE__, \
                    got_ ? got_ : "(null)", expected);                                         \
        }                                                                                      \
    } while (0)

static inline int check_summary(void) {
    printf("%d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}

#endif
