/* The file dialogs as a host calls them, against the stand-ins that dialog_test.sh starts:
 * a desktop portal on a private bus ("portal"), a zenity on PATH ("zenity"), or nothing at
 * all ("none"). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "quillmont.h"

static int failures = 0;
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)
/* `got` is evaluated once, into g_, because callers pass dialog calls directly and a second
   evaluation would open another dialog. NULL counts as a mismatch. */
#define CHECK_TEXT(got, expected)                                                              \
    do {                                                                                       \
        const char *g_ = (got);                                                                \
        if (g_ == NULL || strcmp(g_, (expected)) != 0) {                                       \
            fprintf(stderr, "%s:%d: got \"%s\", expected \"%s\"\n", __FILE__, __LINE__,        \
                    g_ ? g_ : "(null)", (expected));                                           \
            ++failures;                                                                        \
        }                                                                                      \
    } while (0)

static const char *bad_window =
    "the window kind is unknown or unsupported on this build, its handle is null, or (for Wayland) its "
    "display is missing";

/* One window per reason in the message: Wayland with its display left null by the short
   initialiser, a kind this build does not support, a null handle, and an unknown kind. */
static void windows_refused(void) {
    QuillmontWindow wayland = {QUILLMONT_WINDOW_WAYLAND, (void *)1};
    QuillmontWindow win32 = {QUILLMONT_WINDOW_WIN32, (void *)1};
    QuillmontWindow x11_null = {QUILLMONT_WINDOW_X11, NULL};
    QuillmontWindow unknown = {77, (void *)1};
    CHECK(quillmont_pick_file(&wayland) == NULL);
    CHECK_TEXT(quillmont_last_error(), bad_window);
    CHECK(quillmont_pick_save(&win32, "a") == NULL);
    CHECK_TEXT(quillmont_last_error(), bad_window);
    CHECK(quillmont_pick_file(&x11_null) == NULL);
    CHECK_TEXT(quillmont_last_error(), bad_window);
    CHECK(quillmont_pick_file(&unknown) == NULL);
    CHECK_TEXT(quillmont_last_error(), bad_window);
}

static void portal(void) {
    QuillmontWindow none = {QUILLMONT_WINDOW_NONE, NULL};
    QuillmontWindow x11 = {QUILLMONT_WINDOW_X11, (void *)(uintptr_t)0x2a00005};
    const char *first;
    const char *saved;
    windows_refused(); /* leaves a message for the cancel below to clear */
    first = quillmont_pick_file(NULL);
    /* The literal is split after \xb6 because a hex escape takes in every hex digit that follows,
       and the d and e of "del" are hex digits. */
    CHECK_TEXT(first, "/tmp/models/M\xc3\xb6" "del.brep");
    CHECK(quillmont_pick_file(&none) == NULL); /* cancelled */
    /* A cancel is NULL without a message, which is how a host tells it from a failure. */
    CHECK(quillmont_last_error() == NULL);
    CHECK_TEXT(first, "/tmp/models/M\xc3\xb6" "del.brep"); /* still valid after a cancel */
    /* The suggested name holds a byte that is not UTF-8, and the dialog must still open and return
       its path. */
    saved = quillmont_pick_save(&x11, "na\xffme");
    CHECK_TEXT(saved, "/tmp/out.stl");
    CHECK_TEXT(quillmont_pick_file(NULL), "/tmp/second.step");
}

static void zenity(void) {
    CHECK_TEXT(quillmont_pick_save(NULL, "part"), "/tmp/z/part.stl");
    CHECK(quillmont_pick_file(NULL) == NULL); /* the stand-in cancels its second dialog */
    CHECK(quillmont_last_error() == NULL);
}

static void nothing(void) {
    const char *message;
    CHECK(quillmont_pick_file(NULL) == NULL);
    message = quillmont_last_error();
    /* Only the fixed 31-character prefix is compared; the reason after it varies and is printed
       instead. */
    CHECK(message != NULL && strncmp(message, "no file dialog could be shown: ", 31) == 0);
    if (message != NULL) printf("%s\n", message);
}

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "portal") == 0) {
        portal();
    } else if (strcmp(mode, "zenity") == 0) {
        zenity();
    } else if (strcmp(mode, "none") == 0) {
        nothing();
        /* With no dialog available a bad window must still be answered with the window message,
           not the one checked above. */
        windows_refused();
    } else {
        fprintf(stderr, "usage: dialog_host portal|zenity|none\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
