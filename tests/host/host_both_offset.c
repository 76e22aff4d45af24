/* Bodies read by the exchange library, shelled, thickened, merged flush and taken apart into
 * sheets by the modelling library: every corpus BRep file of modest size, handed over with
 * from_brep. Each call gives a solid or a message that names its export; merge_flush always
 * gives a solid. Never a crash. Skipped without the corpus. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host_check.h"
#include "host_corpus.h"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

/* Larger files hold faces whose offsets take long under the sanitizers without showing more. */
#define MAX_FILE_BYTES 8192

struct OffsetCounts {
    unsigned bodies;
    unsigned made;
    unsigned refused;
};

/* A result, or a refusal whose message starts with the export's name and a colon. */
static void expect_named(struct OffsetCounts* counts, QuillmontAnvilcrestSolid* result,
                         const char* op, const char* path) {
    if (result != NULL) {
        ++counts->made;
        CHECK(quillmont_anvilcrest_face_count(result) > 0);
        quillmont_anvilcrest_solid_free(result);
    } else {
        const char* e = quillmont_anvilcrest_last_error();
        size_t n = strlen(op);
        ++counts->refused;
        if (e == NULL || strncmp(e, op, n) != 0 || e[n] != ':') {
            fprintf(stderr, "%s: %s\n", path, e ? e : "(no message)");
            CHECK(0);
        }
    }
}

static void offset_file(const char* path, void* data) {
    struct OffsetCounts* counts = (struct OffsetCounts*)data;
    struct stat info;
    QuillmontDocument* d;
    uint32_t i, n;
    if (stat(path, &info) != 0 || info.st_size > MAX_FILE_BYTES) return;
    d = quillmont_open(path, NULL);
    if (d == NULL) return;
    n = quillmont_node_count(d);
    for (i = 0; i < n; ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        QuillmontAnvilcrestSolid *s, *merged;
        const uint32_t first[1] = {0};
        if (b == NULL) continue;
        s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id());
        quillmont_brep_release(b);
        if (s == NULL) continue;
        ++counts->bodies;
        merged = quillmont_anvilcrest_merge_flush(s);
        CHECK(merged != NULL);
        quillmont_anvilcrest_solid_free(merged);
        expect_named(counts, quillmont_anvilcrest_shell(s, 0.05, first, 1, 1e-3, NULL, NULL), "shell",
                     path);
        expect_named(counts, quillmont_anvilcrest_thicken(s, 0.05, 1e-3, NULL, NULL), "thicken", path);
        expect_named(counts, quillmont_anvilcrest_drop_faces(s, first, 1), "drop_faces", path);
        expect_named(counts, quillmont_anvilcrest_face_sheet(s, 0), "face_sheet", path);
        quillmont_anvilcrest_solid_free(s);
    }
    quillmont_close(d);
}

int main(void) {
    char folder[4096];
    struct OffsetCounts counts = {0, 0, 0};
    if (!host_corpus_folder("brep/occt-data", folder, sizeof folder)) return check_summary();
    host_walk_folder(folder, ".brep", offset_file, &counts);
    printf("%u bodies: %u results, %u refusals\n", counts.bodies, counts.made, counts.refused);
    CHECK(counts.bodies > 0);
    return check_summary();
}
