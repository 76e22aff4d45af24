/* Bodies read by the exchange library raised by the modelling library's extrude_faces: every
 * corpus BRep file of modest size and a few STEP parts, handed over with from_brep. A body is
 * raised, or refused with a message that names the export; never a crash. The raised prisms
 * are meshed. Skipped without the corpus. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host_check.h"
#include "host_corpus.h"
#include "quillmont.h"
#include "quillmont_anvilcrest.h"

/* Larger files hold faces whose prisms take long under the sanitizers without showing more. */
#define MAX_FILE_BYTES 8192

struct RaiseCounts {
    unsigned files;
    unsigned raised;
    unsigned refused;
};

static void raise_file(const char* path, void* data) {
    struct RaiseCounts* counts = (struct RaiseCounts*)data;
    struct stat info;
    QuillmontDocument* d;
    uint32_t i, n;
    if (stat(path, &info) != 0 || info.st_size > MAX_FILE_BYTES) return;
    d = quillmont_open(path, NULL);
    if (d == NULL) return; /* files the reader refuses are its own tests' business */
    ++counts->files;
    n = quillmont_node_count(d);
    for (i = 0; i < n; ++i) {
        const QuillmontBrep* b = quillmont_node_brep(d, i);
        QuillmontAnvilcrestSolid *s, *raised;
        if (b == NULL) continue;
        s = quillmont_anvilcrest_from_brep(b, quillmont_brep_layout_id());
        quillmont_brep_release(b);
        if (s == NULL) continue;
        raised = quillmont_anvilcrest_extrude_faces(s, 0.5);
        if (raised != NULL) {
            QuillmontAnvilcrestMesh m;
            ++counts->raised;
            CHECK(quillmont_anvilcrest_face_count(raised) > 0);
            m = quillmont_anvilcrest_mesh(raised, 0.05);
            (void)m;
        } else {
            const char* e = quillmont_anvilcrest_last_error();
            ++counts->refused;
            printf("refused %s node %u: %s\n", path, i, e ? e : "(no message)");
            if (e == NULL || strncmp(e, "extrude_faces: ", 15) != 0) {
                fprintf(stderr, "%s node %u: %s\n", path, i, e ? e : "(no message)");
                CHECK(e != NULL && strncmp(e, "extrude_faces: ", 15) == 0);
            }
        }
        quillmont_anvilcrest_solid_free(raised);
        quillmont_anvilcrest_solid_free(s);
    }
    quillmont_close(d);
}

int main(void) {
    char folder[4096];
    struct RaiseCounts counts = {0, 0, 0};
    static const char* const steps[] = {
        "step/occt-import-js/cube-units/cube-mm.step",
        "step/occt-import-js/rounded-cube/rounded-cube.step",
    };
    size_t k;
    if (!host_corpus_folder("brep/occt-data", folder, sizeof folder)) return check_summary();
    host_walk_folder(folder, ".brep", raise_file, &counts);
    for (k = 0; k < sizeof steps / sizeof steps[0]; ++k) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", getenv("QUILLMONT_CORPUS_DIR"), steps[k]);
        raise_file(path, &counts);
    }
    printf("%u files: %u bodies raised, %u refused\n", counts.files, counts.raised, counts.refused);
    CHECK(counts.raised > 0);
    return check_summary();
}
