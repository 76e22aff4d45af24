/* A host that loads both the exchange and the modelling library and hands B-rep bodies from one
 * to the other: the identity text must match byte for byte, the body is shared (not copied), and
 * each side releases its own reference in either order. The handed-over solids are then moved,
 * meshed and written like the library's own. Files come from the shared corpus (the handoff part
 * is skipped without it). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_anvilcrest_last_error(), expected)

static const char* const files[] = {
    "brep/occt-data/solid1.brep",
    "brep/occt-data/bug26264_hub.brep",
    "step/occt-import-js/cube-units/cube-mm.step",
    "step/occt-import-js/rounded-cube/rounded-cube.step",
    "ifc/ifcopenshell-files/advanced_brep.ifc",
    "ifc/ifcopenshell-files/basic_shape_SweptSolid.ifc",
};

static void test_identity(void) {
    const char* ours = quillmont_anvilcrest_brep_layout_id();
    const char* theirs = quillmont_brep_layout_id();
    size_t n = strlen(theirs);
    char* changed = (char*)malloc(n + 2);
    char expected[4096];
    CHECK(strcmp(ours, theirs) == 0);
    memcpy(changed, theirs, n + 1);
    changed[n - 1] = (char)(changed[n - 1] == 'x' ? 'y' : 'x');
    snprintf(
        expected, sizeof expected,
        "from_brep: the brep comes from a library built differently from this one (\"%s\" against "
        "\"%s\"); load the reader and anvilcrest libraries from the same release",
        changed, ours);
    /* The identity is checked before the body is read: a pointer that is not a body is safe. */
    CHECK(quillmont_anvilcrest_from_brep((const void*)expected, changed) == NULL);
    CHECK_ERROR(expected);
    /* One byte more, one byte less. */
    memcpy(changed, theirs, n + 1);
    changed[n] = ' ';
    changed[n + 1] = 0;
    CHECK(quillmont_anvilcrest_from_brep(NULL, changed) == NULL);
    CHECK(strstr(quillmont_anvilcrest_last_error(), "built differently") != NULL);
    changed[n - 1] = 0;
    CHECK(quillmont_anvilcrest_from_brep(NULL, changed) == NULL);
    CHECK(strstr(quillmont_anvilcrest_last_error(), "built differently") != NULL);
    /* Invalid UTF-8 shows as U+FFFD. */
    CHECK(quillmont_anvilcrest_from_brep(NULL, "quillmont-brep \xff") == NULL);
    CHECK(strstr(quillmont_anvilcrest_last_error(), "(\"quillmont-brep \xef\xbf\xbd\" against") !=
          NULL);
    free(changed);
}

/* Every body of the document handed over, moved, meshed and written; released in the order
 * given by `solid_first`. Returns the number of bodies. */
static unsigned hand_over(const char* path, int solid_first) {
    QuillmontDocument* d = quillmont_open(path, NULL);
    uint32_t i, n;
    unsigned bodies = 0;
    if (d == NULL) {
        fprintf(stderr, "%s: %s\n", path, quillmont_last_error());
        CHECK(d != NULL);
        return 0;
    }
    n = quillmont_node_count(d);
    for (i = 0; i < n; ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        QuillmontAnvilcrestSolid *s, *moved;
        QuillmontAnvilcrestMesh mesh;
        char* text;
        if (b == NULL) continue;
        s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id());
        if (s == NULL) {
            fprintf(stderr, "%s node %u: %s\n", path, i, quillmont_anvilcrest_last_error());
            CHECK(s != NULL);
            quillmont_brep_release(b);
            continue;
        }
        ++bodies;
        CHECK(quillmont_anvilcrest_face_count(s) > 0);
        moved = quillmont_anvilcrest_translate(s, 1, 2, 3);
        CHECK(moved != NULL);
        mesh = quillmont_anvilcrest_mesh(moved, 0.1);
        CHECK(quillmont_anvilcrest_last_error() == NULL);
        (void)mesh;
        CHECK(quillmont_anvilcrest_edge_count(s) > 0 || quillmont_anvilcrest_last_error() == NULL);
        text = quillmont_anvilcrest_brep_text((const QuillmontAnvilcrestSolid* const*)&s, 1);
        if (text == NULL)
            printf("brep_text: %s node %u: %s\n", path, i, quillmont_anvilcrest_last_error());
        quillmont_anvilcrest_string_free(text);
        if (solid_first) {
            quillmont_anvilcrest_solid_free(s);
            quillmont_brep_release(b);
            /* The moved copy has its own body; the original body may be gone now. */
            CHECK(quillmont_anvilcrest_face_count(moved) > 0);
        } else {
            quillmont_brep_release(b);
            /* The solid still holds the body the exchange library let go of. */
            CHECK(quillmont_anvilcrest_face_count(s) > 0);
            mesh = quillmont_anvilcrest_mesh(s, 0.2);
            CHECK(quillmont_anvilcrest_last_error() == NULL);
            quillmont_anvilcrest_solid_free(s);
        }
        quillmont_anvilcrest_solid_free(moved);
    }
    quillmont_close(d);
    return bodies;
}

/* The solid outlives the document and the exchange library's reference. */
static void test_outlives_document(const char* path) {
    QuillmontDocument* d = quillmont_open(path, NULL);
    const QuillmontBrep* b;
    QuillmontAnvilcrestSolid* s = NULL;
    uint32_t i;
    if (d == NULL) return;
    for (i = 0; i < quillmont_node_count(d) && s == NULL; ++i) {
        b = quillmont_node_brep(d, i);
        if (b == NULL) continue;
        s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id());
        quillmont_brep_release(b);
    }
    quillmont_close(d);
    CHECK(s != NULL);
    if (s != NULL) {
        QuillmontAnvilcrestMesh m = quillmont_anvilcrest_mesh(s, 0.1);
        CHECK(m.index_count > 0);
    }
    quillmont_anvilcrest_solid_free(s);
}

int main(void) {
    const char* root = getenv("QUILLMONT_CORPUS_DIR");
    size_t i;
    test_identity();
    if (root == NULL) {
        printf("skipped the handoff of corpus bodies: QUILLMONT_CORPUS_DIR is not set\n");
        return check_summary();
    }
    for (i = 0; i < sizeof files / sizeof files[0]; ++i) {
        char path[4096];
        FILE* f;
        snprintf(path, sizeof path, "%s/%s", root, files[i]);
        f = fopen(path, "rb");
        if (f == NULL) {
            printf("skipped %s: not in the corpus\n", files[i]);
            continue;
        }
        fclose(f);
        CHECK(hand_over(path, 1) > 0);
        CHECK(hand_over(path, 0) > 0);
        test_outlives_document(path);
    }
    return check_summary();
}
