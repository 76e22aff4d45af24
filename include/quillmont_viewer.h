/*
 * quillmont_viewer.h: the terminal viewer of Quillmont (libquillmont_terminal.so).
 *
 * A host copies triangle meshes and polylines into a scene and shows the scene in the text
 * terminal of its own process: once, at the cursor (quillmont_viewer_show), or in an
 * interactive loop driven by mouse and keyboard (quillmont_viewer_view). The picture is
 * written as sixel graphics, kitty graphics or coloured half blocks, chosen by the options,
 * then the environment variable QUILLMONT_TERMINAL_GRAPHICS ("sixel", "kitty" or "blocks"),
 * then by asking the terminal.
 *
 * Errors: a function that fails returns false (or NULL) and leaves a text saying what was
 * wrong in quillmont_viewer_last_error(), which belongs to the calling thread. Every function
 * except quillmont_viewer_last_error, quillmont_viewer_name, quillmont_viewer_abi_version and
 * quillmont_viewer_scene_free empties that text when it starts, so it reads "" after a
 * successful call. No internal fault ends the host: it is reported as
 * "quillmont-terminal panicked: ...".
 *
 * Valid C99 and C++. Angles are degrees; colours are three floats red, green, blue from 0 to
 * 1 (clamped, NaN as 0), or NULL for none; transforms are 16 doubles in column-major order
 * (element m[column*4 + row], translation in m[12], m[13], m[14]), or NULL for the identity.
 */
#ifndef QUILLMONT_VIEWER_H
#define QUILLMONT_VIEWER_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUILLMONT_VIEWER_API __attribute__((visibility("default")))
#else
#define QUILLMONT_VIEWER_API
#endif

/* The value quillmont_viewer_abi_version() returns for the interface of this header. */
#define QUILLMONT_VIEWER_ABI_VERSION 0x10000u

#ifdef __cplusplus
extern "C" {
#endif

/* A scene: what the host wants to see. Created by quillmont_viewer_scene_new, owned by the
 * host, released by quillmont_viewer_scene_free. A scene is not locked: a host that uses one
 * scene from several threads serialises the calls on it. */
typedef struct quillmont_viewer_scene quillmont_viewer_scene;

/*
 * Options of quillmont_viewer_show and quillmont_viewer_view, 56 bytes in this form.
 *
 * There is no function that fills it: set size to sizeof(quillmont_viewer_options) (or to
 * the size of the older, shorter form a host was built against), zero the rest, and set the
 * fields wanted. Fields past size take their defaults; a field that size covers only in part
 * is not read. A longer record is read up to 56 bytes. New fields are only ever appended.
 */
typedef struct quillmont_viewer_options {
    uint32_t size;       /* bytes of this record the caller holds */
    uint32_t y_up;       /* 1: the model's up axis is Y; any other value: Z (default 0) */
    double azimuth;      /* camera azimuth in degrees; NaN or infinite: not given (-50) */
    double elevation;    /* camera elevation in degrees; NaN or infinite: not given (28) */
    double zoom;         /* relative to the fitted view; used when positive and finite (1) */
    uint32_t width;      /* image width in pixels (half blocks: text columns); 0: automatic;
                            at most 8192 */
    uint32_t height;     /* image height in pixels (half blocks: two per text row); 0:
                            automatic; at most 8192 */
    uint32_t hide_edges; /* bit 0 set: draw neither the polylines nor outlines */
    uint32_t reserved;   /* not read */
    const char *graphics; /* "sixel", "kitty" or "blocks" (case and surrounding white space
                             do not matter), or NULL: the environment, then the terminal,
                             decide. Read only during the call. */
} quillmont_viewer_options;

/* The version of the interface the library provides: QUILLMONT_VIEWER_ABI_VERSION (65536). */
QUILLMONT_VIEWER_API uint32_t quillmont_viewer_abi_version(void);

/* The library's name and version, "quillmont-terminal 0.8.1"; static, never NULL. */
QUILLMONT_VIEWER_API const char *quillmont_viewer_name(void);

/* The calling thread's last error as NUL-terminated UTF-8; "" when the last call that sets
 * it succeeded or nothing was called yet. Never NULL. Valid until the same thread calls a
 * function that empties or sets it. */
QUILLMONT_VIEWER_API const char *quillmont_viewer_last_error(void);

/* A new, empty scene. title (may be NULL) is a NUL-terminated UTF-8 text shown in the status
 * line; invalid UTF-8 becomes U+FFFD and control characters are removed. It is copied.
 * Returns NULL only after an internal fault (see the last error). */
QUILLMONT_VIEWER_API quillmont_viewer_scene *quillmont_viewer_scene_new(const char *title);

/* Releases a scene and everything it holds. NULL does nothing. The last error is kept. */
QUILLMONT_VIEWER_API void quillmont_viewer_scene_free(quillmont_viewer_scene *scene);

/*
 * Copies one triangle mesh into the scene.
 *
 * positions: 3 * vertex_count floats (x, y, z per vertex); may be NULL only when
 *   vertex_count is 0.
 * normals: NULL (the scene computes area-weighted normals), or 3 * vertex_count floats.
 * indices: index_count vertex indices, three per triangle (a trailing one or two are
 *   ignored); each must be below vertex_count; may be NULL only when index_count is 0.
 * transform: 16 doubles applied to positions and normals, or NULL.
 * colour: three floats, or NULL for the default grey. Each colour of a scene keeps its
 *   shades; a scene holds at most 65,536 distinct mesh colours.
 *
 * Everything is copied before the call returns. A mesh with no vertex or fewer than 3
 * indices is accepted and adds nothing. Returns false, with the scene unchanged, when scene
 * is NULL ("add_mesh: scene is null"), a needed pointer is NULL ("add_mesh: indices is null
 * but its count is 36"), an index is out of range ("add_mesh: index 7 is past the 4
 * vertices") or the scene would exceed its limits.
 */
QUILLMONT_VIEWER_API bool quillmont_viewer_scene_add_mesh(quillmont_viewer_scene *scene, const float *positions,
                                                          const float *normals, uint32_t vertex_count,
                                                          const uint32_t *indices, uint32_t index_count,
                                                          const double *transform, const float *colour);

/*
 * Copies polylines into the scene.
 *
 * points: 3 * point_count floats; may be NULL only when point_count is 0.
 * counts: polyline_count point counts; the polylines take consecutive runs of points in
 *   order, and the counts may add up to at most point_count. Polylines of fewer than 2 points
 *   are skipped. May be NULL only when polyline_count is 0.
 * transform: as for meshes, or NULL. colour: the lines' colour, or NULL for the ink.
 *
 * Returns false, with the scene unchanged, when scene is NULL ("add_polylines: scene is
 * null"), a needed pointer is NULL, the counts run past the points ("add_polylines: the
 * counts add up to 5 points, only 4 given") or the scene would exceed its limits.
 */
QUILLMONT_VIEWER_API bool quillmont_viewer_scene_add_polylines(quillmont_viewer_scene *scene, const float *points,
                                                               uint32_t point_count, const uint32_t *counts,
                                                               uint32_t polyline_count, const double *transform,
                                                               const float *colour);

/*
 * Draws one picture of the scene at the cursor, followed by a status line, on the process's
 * standard output. When standard input and output are a terminal (of which this process is
 * in the foreground) the terminal is asked what it can draw, which takes up to one second;
 * otherwise sixel output is written unless the options or the environment choose a mode.
 * options may be NULL. The scene is only read. Blocks until the output is written.
 *
 * Returns false on "show: scene is null", "writing to the console failed", or the system's
 * text of a failed write to a pipe or file (for example "Broken pipe"; SIGPIPE is not
 * raised).
 */
QUILLMONT_VIEWER_API bool quillmont_viewer_show(const quillmont_viewer_scene *scene,
                                                const quillmont_viewer_options *options);

/*
 * Shows the scene interactively until the user quits (q, Escape or Ctrl-C, or the end of the
 * terminal's input): drag to orbit, shift- or right-drag to pan, wheel or + and - to zoom,
 * 1-7 for preset views, f or 0 to refit, e to toggle edges, s to save "quillmont-view.png" in
 * the current directory. The terminal is restored and the last view printed once more
 * before it returns. Without a terminal it does what quillmont_viewer_show does.
 *
 * options may be NULL. out (may be NULL) receives, on success only, the options with the
 * final camera: azimuth and elevation in degrees and zoom relative to the fitted view. Set
 * out->size first: min(out->size, 56) bytes are written and out->size is set to that count;
 * nothing is written when out->size is below 4. The graphics pointer written back is the one
 * given.
 *
 * Returns false on "view: scene is null", a failed write (as for quillmont_viewer_show),
 * "not a console" when the terminal refuses raw input, or "save: ..." when the snapshot
 * cannot be written (an existing snapshot is then left as it was).
 * Only one show or view at a time drives the terminal: a second call from another thread
 * waits for the first.
 */
QUILLMONT_VIEWER_API bool quillmont_viewer_view(const quillmont_viewer_scene *scene,
                                                const quillmont_viewer_options *options,
                                                quillmont_viewer_options *out);

#ifdef __cplusplus
}
#endif

#endif /* QUILLMONT_VIEWER_H */
