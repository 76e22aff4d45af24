/* The round exports as a host sees them: the export's own checks in their order, the
 * tolerance refused before any edge or face is looked at, kernel refusals under the export's
 * name, repeated edge numbers rounded once, progress reported on the calling thread, and a
 * round taken back to the sharp box. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "host_check.h"
#include "quillmont_anvilcrest.h"

#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_anvilcrest_last_error(), expected)

typedef QuillmontAnvilcrestSolid Solid;

static int progress_calls = 0;

static void count_progress(const char* phase, size_t done, size_t total, void* user) {
    (void)phase;
    (void)done;
    (void)total;
    ++*(int*)user;
}

static void test_checks(void) {
    Solid* box = quillmont_anvilcrest_cuboid(10, 10, 10);
    const uint32_t edge = 0;
    CHECK(quillmont_anvilcrest_fillet(NULL, NULL, 3, 1, 1e-6, NULL, NULL) == NULL);
    CHECK_ERROR("fillet: null solid");
    CHECK(quillmont_anvilcrest_fillet(box, NULL, 3, 1, 1e-6, NULL, NULL) == NULL);
    CHECK_ERROR("fillet: null index array");
    CHECK(quillmont_anvilcrest_chamfer(box, NULL, 1, 1, 1e-6) == NULL);
    CHECK_ERROR("chamfer: null index array");
    CHECK(quillmont_anvilcrest_chamfer(box, &edge, 1, 1, NAN) == NULL);
    CHECK_ERROR("chamfer: tolerance must be positive and finite");
    CHECK(quillmont_anvilcrest_fillet(box, &edge, 1, 1, -0.0, NULL, NULL) == NULL);
    CHECK_ERROR("fillet: tolerance must be positive and finite");
    CHECK(quillmont_anvilcrest_refillet(box, 0, 1, INFINITY) == NULL);
    CHECK_ERROR("refillet: tolerance must be positive and finite");
    CHECK(quillmont_anvilcrest_rechamfer(NULL, 0, 1, 1e-6) == NULL);
    CHECK_ERROR("rechamfer: null solid");
    CHECK(quillmont_anvilcrest_unfillet(NULL, 0) == NULL);
    CHECK_ERROR("unfillet: null solid");
    CHECK(quillmont_anvilcrest_unchamfer(NULL, 0) == NULL);
    CHECK_ERROR("unchamfer: null solid");
    const uint32_t past = quillmont_anvilcrest_edge_count(box);
    CHECK(quillmont_anvilcrest_fillet(box, &past, 1, 1, 1e-6, NULL, NULL) == NULL);
    CHECK_ERROR("fillet: no such edge");
    CHECK(quillmont_anvilcrest_chamfer(box, &past, 1, 1, 1e-6) == NULL);
    CHECK_ERROR("chamfer: no such edge");
    CHECK(quillmont_anvilcrest_chamfer(box, &edge, 1, 0, 1e-6) == NULL);
    CHECK_ERROR("chamfer: the radius must be positive");
    CHECK(quillmont_anvilcrest_unfillet(box, 0) == NULL);
    CHECK_ERROR("unfillet: the face is not a round -- a fillet's band or ball");
    CHECK(quillmont_anvilcrest_unchamfer(box, 6) == NULL);
    CHECK_ERROR(
        "unchamfer: the face is not a chamfer -- a flat bevel between two planes, or a cone round "
        "a rim");
    /* No edges: a copy, and the pointer is not read. */
    Solid* copy = quillmont_anvilcrest_fillet(box, NULL, 0, 1, 1e-6, NULL, NULL);
    CHECK(copy != NULL && quillmont_anvilcrest_face_count(copy) == 6);
    quillmont_anvilcrest_solid_free(copy);
    quillmont_anvilcrest_solid_free(box);
}

static void test_round_and_back(void) {
    Solid* box = quillmont_anvilcrest_cuboid(10, 10, 10);
    uint32_t edges[3] = {2, 2, 5};
    Solid* rounded =
        quillmont_anvilcrest_fillet(box, edges, 3, 1, 1e-6, count_progress, &progress_calls);
    CHECK(rounded != NULL);
    CHECK(progress_calls > 0);
    /* Edges 2 and 5 (on one face, apart) once each: two bands, whose faces are the last two. */
    CHECK(quillmont_anvilcrest_face_count(rounded) == 8);
    edges[0] = 7; /* the host's array is its own again */
    Solid* back =
        quillmont_anvilcrest_unfillet(rounded, quillmont_anvilcrest_face_count(rounded) - 1);
    /* Only the picked band's round comes off: the other band does not touch it. */
    CHECK(back != NULL && quillmont_anvilcrest_face_count(back) == 7);
    Solid* bevelled = quillmont_anvilcrest_chamfer(box, edges + 1, 1, 1, 1e-6);
    CHECK(bevelled != NULL && quillmont_anvilcrest_face_count(bevelled) == 7);
    Solid* wider = quillmont_anvilcrest_rechamfer(bevelled, 6, 2, 1e-6);
    CHECK(wider != NULL && quillmont_anvilcrest_face_count(wider) == 7);
    quillmont_anvilcrest_solid_free(wider);
    quillmont_anvilcrest_solid_free(bevelled);
    quillmont_anvilcrest_solid_free(back);
    quillmont_anvilcrest_solid_free(rounded);
    quillmont_anvilcrest_solid_free(box);
}

int main(void) {
    test_checks();
    test_round_and_back();
    return check_summary();
}
