/* The viewer's C interface as a host sees it: the nine exports, their argument checks and
 * texts, and the per-thread last error. */
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "host_check.h"
#include "quillmont_viewer.h"

/* Reads the calling thread's last error, so it has to follow the call under test before another
   call on that thread replaces or clears the text. */
#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_viewer_last_error(), expected)

/* Thread body: stores 1 through out when a thread that has made no failing call reads a non-null,
   empty text. */
static void *error_of_new_thread(void *out) {
    const char *text = quillmont_viewer_last_error();
    *(int *)out = text != NULL && text[0] == '\0';
    return NULL;
}

/* Four corners in the plane y = 0, three floats each; the two index triples split the square along
   the diagonal from corner 0 to corner 2. */
static const float square[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
static const uint32_t square_indices[] = {0, 1, 2, 0, 2, 3};

/* Has to run before any failing call, since it expects the error text to be empty yet not null. */
static void version_and_name(void) {
    CHECK(quillmont_viewer_abi_version() == 0x10000u);
    CHECK(quillmont_viewer_abi_version() == QUILLMONT_VIEWER_ABI_VERSION);
    CHECK(strcmp(quillmont_viewer_name(), "quillmont-terminal 0.8.1") == 0);
    CHECK(quillmont_viewer_last_error() != NULL);
    CHECK_ERROR("");
}

static void mesh_checks(quillmont_viewer_scene *scene) {
    /* All 36 indices are 0, which is valid for 4 vertices, so the call below gets past the index
       check and reports the null positions as 4 * 3 = 12 floats. */
    uint32_t many[36] = {0};
    const uint32_t past[] = {0, 1, 7};
    CHECK(!quillmont_viewer_scene_add_mesh(NULL, square, NULL, 4, square_indices, 6, NULL, NULL));
    CHECK_ERROR("add_mesh: scene is null");
    /* With 0 vertices even index 0 is out of range, and that is reported rather than the null
       positions. */
    CHECK(!quillmont_viewer_scene_add_mesh(scene, NULL, NULL, 0, square_indices, 3, NULL, NULL));
    CHECK_ERROR("add_mesh: index 0 is past the 0 vertices");
    CHECK(!quillmont_viewer_scene_add_mesh(scene, square, NULL, 4, NULL, 36, NULL, NULL));
    CHECK_ERROR("add_mesh: indices is null but its count is 36");
    CHECK(!quillmont_viewer_scene_add_mesh(scene, square, NULL, 4, past, 3, NULL, NULL));
    CHECK_ERROR("add_mesh: index 7 is past the 4 vertices");
    CHECK(!quillmont_viewer_scene_add_mesh(scene, NULL, NULL, 4, many, 36, NULL, NULL));
    CHECK_ERROR("add_mesh: positions is null but its count is 12");
    /* The index check comes before the positions check. */
    CHECK(!quillmont_viewer_scene_add_mesh(scene, NULL, NULL, 4, past, 3, NULL, NULL));
    CHECK_ERROR("add_mesh: index 7 is past the 4 vertices");

    /* Consistent but empty meshes are accepted and clear the error. */
    CHECK(quillmont_viewer_scene_add_mesh(scene, square, NULL, 4, NULL, 0, NULL, NULL));
    CHECK_ERROR("");
    CHECK(quillmont_viewer_scene_add_mesh(scene, NULL, NULL, 0, NULL, 0, NULL, NULL));
    /* Two indices do not complete a triangle, yet the mesh is accepted. */
    CHECK(quillmont_viewer_scene_add_mesh(scene, square, NULL, 4, square_indices, 2, NULL, NULL));
    {
        /* Read column by column, this doubles x and then moves it by 10: corner (1, 0, -1) goes to
           (12, 0, -1). */
        const double shift[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
        const float normals[] = {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0};
        /* Components above 1, below 0 or NaN must not make the call fail. */
        const float colour[3] = {1.5f, -0.2f, NAN};
        CHECK(quillmont_viewer_scene_add_mesh(scene, square, normals, 4, square_indices, 6, shift, colour));
        CHECK_ERROR("");
    }
}

static void polyline_checks(quillmont_viewer_scene *scene) {
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    /* 2 + 3 = 5 overruns the 4 points, while the fitting counts use them up exactly: 1 + 3 = 4. */
    const uint32_t counts[] = {2, 3};
    const uint32_t fitting[] = {1, 3};
    CHECK(!quillmont_viewer_scene_add_polylines(NULL, points, 4, fitting, 2, NULL, NULL));
    CHECK_ERROR("add_polylines: scene is null");
    CHECK(!quillmont_viewer_scene_add_polylines(scene, points, 4, NULL, 2, NULL, NULL));
    CHECK_ERROR("add_polylines: counts is null but its count is 2");
    CHECK(!quillmont_viewer_scene_add_polylines(scene, points, 4, counts, 2, NULL, NULL));
    CHECK_ERROR("add_polylines: the counts add up to 5 points, only 4 given");
    /* Takes just the first count, 2, which fits in 3 points, so the null points are what gets
       reported, as 3 * 3 = 9 floats. */
    CHECK(!quillmont_viewer_scene_add_polylines(scene, NULL, 3, counts, 1, NULL, NULL));
    CHECK_ERROR("add_polylines: points is null but its count is 9");
    CHECK(quillmont_viewer_scene_add_polylines(scene, points, 4, fitting, 2, NULL, NULL));
    CHECK_ERROR("");
    CHECK(quillmont_viewer_scene_add_polylines(scene, NULL, 0, NULL, 0, NULL, NULL));
}

static void show_and_view_checks(void) {
    quillmont_viewer_options out;
    memset(&out, 0, sizeof out);
    out.size = sizeof out;
    CHECK(!quillmont_viewer_show(NULL, NULL));
    CHECK_ERROR("show: scene is null");
    CHECK(!quillmont_viewer_view(NULL, NULL, &out));
    CHECK_ERROR("view: scene is null");
    /* A failed view must leave the caller's record as it was. */
    CHECK(out.size == sizeof out && out.azimuth == 0.0);
}

static void last_error_per_thread(void) {
    pthread_t thread;
    int empty = 0;
    /* Sets an error on this thread first, so an empty text in the new thread shows that the two do
       not share it. */
    CHECK(!quillmont_viewer_show(NULL, NULL));
    CHECK(pthread_create(&thread, NULL, error_of_new_thread, &empty) == 0);
    CHECK(pthread_join(thread, NULL) == 0);
    /* Safe to read because the join has ended the thread that writes it. */
    CHECK(empty);
    CHECK_ERROR("show: scene is null");
    /* Functions that do not fail leave the text alone. */
    quillmont_viewer_scene_free(NULL);
    (void)quillmont_viewer_name();
    (void)quillmont_viewer_abi_version();
    CHECK_ERROR("show: scene is null");
}

int main(void) {
    quillmont_viewer_scene *scene;
    version_and_name();
    /* A null title is allowed, and success leaves the error text empty. */
    scene = quillmont_viewer_scene_new(NULL);
    CHECK(scene != NULL);
    CHECK_ERROR("");
    mesh_checks(scene);
    polyline_checks(scene);
    show_and_view_checks();
    last_error_per_thread();
    quillmont_viewer_scene_free(scene);
    return check_summary();
}
