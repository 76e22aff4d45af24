/* What show and view write when the host's output is a file or a pipe, as under a test
 * runner: the picture in the chosen mode, the status line, the options record written back,
 * and a closed pipe reported as an error instead of a SIGPIPE. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_check.h"
#include "quillmont_viewer.h"

/* Standard output goes to a temporary file between capture_begin and capture_end. */
static FILE *capture_file;
static int saved_stdout = -1;

static void capture_begin(void) {
    fflush(stdout);
    capture_file = tmpfile();
    saved_stdout = dup(STDOUT_FILENO);
    dup2(fileno(capture_file), STDOUT_FILENO);
}

/* The captured bytes, NUL-terminated; the caller frees them. */
static char *capture_end(size_t *length) {
    char *bytes;
    long size;
    fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    size = ftell(capture_file);
    if (size < 0) size = 0;
    bytes = malloc((size_t)size + 1);
    rewind(capture_file);
    *length = fread(bytes, 1, (size_t)size, capture_file);
    bytes[*length] = '\0';
    fclose(capture_file);
    return bytes;
}

static int starts_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

static quillmont_viewer_options default_options(void) {
    quillmont_viewer_options o;
    memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.azimuth = NAN;
    o.elevation = NAN;
    o.zoom = NAN;
    return o;
}

static quillmont_viewer_scene *square_scene(const char *title, const float *colour) {
    static const float square[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
    static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    quillmont_viewer_scene *scene = quillmont_viewer_scene_new(title);
    if (scene != NULL) quillmont_viewer_scene_add_mesh(scene, square, NULL, 4, indices, 6, NULL, colour);
    return scene;
}

static int have_program(const char *name) {
    char command[256];
    snprintf(command, sizeof command, "command -v %s >/dev/null 2>&1", name);
    return system(command) == 0;
}

/* The sixel image (up to and with its terminator) decodes with sixel2png into a PNG that
 * pngcheck accepts. */
static int sixel_decodes(const char *output) {
    const char *end = strstr(output, "\x1b\\");
    char dir[] = "/tmp/qm-host-XXXXXX";
    char path[128], command[512];
    FILE *f;
    int ok;
    if (end == NULL || mkdtemp(dir) == NULL) return 0;
    snprintf(path, sizeof path, "%s/in.six", dir);
    f = fopen(path, "wb");
    if (f == NULL) return 0;
    fwrite(output, 1, (size_t)(end + 2 - output), f);
    fclose(f);
    snprintf(command, sizeof command,
             "sixel2png -i %s/in.six -o %s/out.png 2>/dev/null && pngcheck -q %s/out.png >/dev/null", dir, dir, dir);
    ok = system(command) == 0;
    snprintf(command, sizeof command, "rm -rf %s", dir);
    if (system(command) != 0) {
        /* a leftover temporary folder is harmless */
    }
    return ok;
}

static void show_sixel_with_title(void) {
    quillmont_viewer_scene *scene = square_scene("tab\there \x1b[1mbold\xff end", NULL);
    quillmont_viewer_options o = default_options();
    size_t length;
    char *out;
    o.graphics = " Sixel ";
    o.width = 160;
    o.height = 120;
    capture_begin();
    CHECK(quillmont_viewer_show(scene, &o));
    out = capture_end(&length);
    CHECK(starts_with(out, "\x1bP0;1;0q\"1;1;160;"));
    CHECK(strstr(out, "\x1b\\\r\n\x1b[2mtabhere [1mbold\xef\xbf\xbd end \xc2\xb7 2 triangles \xc2\xb7 az -50 el 28 \xc2\xb7 ") !=
          NULL);
    CHECK(strstr(out, " KB sixel \xc2\xb7 ") != NULL);
    CHECK(length > 2 && strcmp(out + length - 2, "\r\n") == 0);
    if (have_program("sixel2png") && have_program("pngcheck")) CHECK(sixel_decodes(out));
    free(out);
    quillmont_viewer_scene_free(scene);
}

/* A colour of (1.5, -0.2, NaN) is pure red: every shade of the square has no green or blue. */
static void show_blocks_colour(void) {
    const float colour[3] = {1.5f, -0.2f, NAN};
    quillmont_viewer_scene *scene = square_scene(NULL, colour);
    quillmont_viewer_options o = default_options();
    size_t length;
    char *out;
    const char *p;
    int shades_seen = 0, wrong = 0;
    o.graphics = "blocks";
    capture_begin();
    CHECK(quillmont_viewer_show(scene, &o));
    out = capture_end(&length);
    for (p = strstr(out, "\x1b[38;2;"); p != NULL; p = strstr(p + 1, "\x1b[38;2;")) {
        unsigned c[6];
        int k;
        if (sscanf(p, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) != 6) {
            ++wrong;
            continue;
        }
        for (k = 0; k < 6; k += 3) {
            if (c[k] == 30 && c[k + 1] == 30 && c[k + 2] == 30) continue; /* the background */
            ++shades_seen;
            if (c[k] == 0 || c[k + 1] != 0 || c[k + 2] != 0) ++wrong;
        }
    }
    CHECK(shades_seen > 0);
    CHECK(wrong == 0);
    CHECK(strstr(out, "\x1b[2mmodel \xc2\xb7 2 triangles \xc2\xb7 az -50 el 28 \xc2\xb7 ") != NULL);
    CHECK(strstr(out, " KB blocks \xc2\xb7 ") != NULL);
    free(out);
    quillmont_viewer_scene_free(scene);
}

/* The options name a mode before the environment does, and the environment before the
 * terminal; shorter records keep their later fields at the defaults. */
static void mode_order_and_record_sizes(void) {
    quillmont_viewer_scene *scene = square_scene(NULL, NULL);
    quillmont_viewer_options o = default_options();
    unsigned char torn[56];
    size_t length;
    char *out;

    setenv("QUILLMONT_TERMINAL_GRAPHICS", "kitty", 1);
    capture_begin();
    CHECK(quillmont_viewer_show(scene, NULL));
    out = capture_end(&length);
    CHECK(starts_with(out, "\x1b_Ga=T,f=24,"));
    CHECK(strstr(out, " KB kitty \xc2\xb7 ") != NULL);
    free(out);

    o.graphics = "BLOCKS";
    capture_begin();
    CHECK(quillmont_viewer_show(scene, &o));
    out = capture_end(&length);
    CHECK(strstr(out, " KB blocks \xc2\xb7 ") != NULL);
    free(out);
    unsetenv("QUILLMONT_TERMINAL_GRAPHICS");

    /* size 8: y_up only; the angles stay unset. */
    o = default_options();
    o.y_up = 1;
    o.azimuth = 10.0;
    o.size = 8;
    capture_begin();
    CHECK(quillmont_viewer_show(scene, &o));
    out = capture_end(&length);
    CHECK(strstr(out, "az -50 el 28") != NULL);
    CHECK(starts_with(out, "\x1bP"));
    free(out);

    /* size 52 holds only part of the graphics pointer: it must not be followed. */
    o = default_options();
    memcpy(torn, &o, sizeof torn);
    memset(torn + 48, 0x41, 8);
    torn[0] = 52;
    capture_begin();
    CHECK(quillmont_viewer_show(scene, (const quillmont_viewer_options *)(const void *)torn));
    out = capture_end(&length);
    CHECK(starts_with(out, "\x1bP"));
    free(out);
    quillmont_viewer_scene_free(scene);
}

/* Without a terminal view shows one frame and writes the camera back, as far as out holds. */
static void view_writes_the_camera_back(void) {
    quillmont_viewer_scene *scene = square_scene(NULL, NULL);
    quillmont_viewer_options o = default_options();
    quillmont_viewer_options out;
    size_t length;
    char *text;
    o.azimuth = 10.0;
    o.elevation = 20.0;
    o.zoom = 2.0;
    o.graphics = "blocks";

    memset(&out, 0x55, sizeof out);
    out.size = 3;
    capture_begin();
    CHECK(quillmont_viewer_view(scene, &o, &out));
    text = capture_end(&length);
    CHECK(strstr(text, "az 10 el 20") != NULL);
    free(text);
    CHECK(out.size == 3 && out.y_up == 0x55555555u);

    out.size = 24;
    capture_begin();
    CHECK(quillmont_viewer_view(scene, &o, &out));
    free(capture_end(&length));
    CHECK(out.size == 24 && out.y_up == 0 && out.azimuth == 10.0 && out.elevation == 20.0);
    CHECK(out.width == 0x55555555u);

    out.size = 100;
    capture_begin();
    CHECK(quillmont_viewer_view(scene, &o, &out));
    free(capture_end(&length));
    CHECK(out.size == 56 && out.zoom == 2.0 && out.width == 0 && out.graphics == o.graphics);

    /* No out record at all is fine too. */
    capture_begin();
    CHECK(quillmont_viewer_view(scene, NULL, NULL));
    free(capture_end(&length));
    CHECK(quillmont_viewer_last_error()[0] == '\0');
    quillmont_viewer_scene_free(scene);
}

/* Shaded (not background) cells of a half-block picture. */
static int shaded_cells(const char *out) {
    const char *p;
    int shaded = 0;
    for (p = strstr(out, "\x1b[38;2;"); p != NULL; p = strstr(p + 1, "\x1b[38;2;")) {
        unsigned c[6];
        if (sscanf(p, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) != 6) continue;
        if (!(c[0] == 30 && c[1] == 30 && c[2] == 30) || !(c[3] == 30 && c[4] == 30 && c[5] == 30)) ++shaded;
    }
    return shaded;
}

/* One mesh whose first point is NaN must not blank what comes after it; a zoom far beyond
 * what can be shown is kept within range, also in the camera written back. */
static void bad_first_point_and_extreme_zoom(void) {
    static const float bad[] = {NAN, 0, 0, 0, 1, 0, 0, 0, 1};
    static const uint32_t one[] = {0, 1, 2};
    static const float cube[] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
    static const uint32_t faces[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    quillmont_viewer_scene *scene = quillmont_viewer_scene_new(NULL);
    quillmont_viewer_options o = default_options();
    quillmont_viewer_options out;
    size_t length;
    char *text;
    CHECK(quillmont_viewer_scene_add_mesh(scene, bad, NULL, 3, one, 3, NULL, NULL));
    CHECK(quillmont_viewer_scene_add_mesh(scene, cube, NULL, 8, faces, 36, NULL, NULL));
    CHECK(quillmont_viewer_last_error()[0] == '\0');
    o.graphics = "blocks";
    o.width = 60;
    o.height = 40;
    capture_begin();
    CHECK(quillmont_viewer_show(scene, &o));
    text = capture_end(&length);
    CHECK(shaded_cells(text) > 100);
    free(text);

    o.zoom = 1e300;
    memset(&out, 0, sizeof out);
    out.size = sizeof out;
    capture_begin();
    CHECK(quillmont_viewer_view(scene, &o, &out));
    free(capture_end(&length));
    CHECK(out.zoom == 1e6);
    quillmont_viewer_scene_free(scene);
}

/* A reader that has gone away: an error, not the death of the host. */
static void closed_pipe_is_an_error(void) {
    quillmont_viewer_scene *scene = square_scene(NULL, NULL);
    quillmont_viewer_options out;
    struct sigaction before, after;
    sigset_t pending;
    int fds[2], saved;
    int shown, viewed;
    memset(&out, 0, sizeof out);
    out.size = sizeof out;
    sigaction(SIGPIPE, NULL, &before);
    CHECK(pipe(fds) == 0);
    close(fds[0]);
    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    shown = quillmont_viewer_show(scene, NULL);
    viewed = quillmont_viewer_view(scene, NULL, &out);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    CHECK(!shown);
    CHECK(!viewed);
    CHECK(strcmp(quillmont_viewer_last_error(), "Broken pipe") == 0);
    CHECK(out.azimuth == 0.0);
    sigaction(SIGPIPE, NULL, &after);
    CHECK(after.sa_handler == before.sa_handler);
    sigemptyset(&pending);
    sigpending(&pending);
    CHECK(sigismember(&pending, SIGPIPE) == 0);
    quillmont_viewer_scene_free(scene);
}

int main(void) {
    unsetenv("QUILLMONT_TERMINAL_GRAPHICS");
    show_sixel_with_title();
    show_blocks_colour();
    mode_order_and_record_sizes();
    view_writes_the_camera_back();
    bad_first_point_and_extreme_zoom();
    closed_pipe_is_an_error();
    return check_summary();
}
