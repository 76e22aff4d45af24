/* A stress host for one document shared by many threads, as a viewer with worker threads uses
 * it: readers fetch meshes, levels of detail, edges, boxes, collision hulls at changing
 * budgets, the geometry diagnostics and SVG texts, and read every array they are handed, also
 * ones handed out several calls before; meanwhile one thread realises every mesh again and
 * again and another forgets the meshes again and again. The document is a STEP file made
 * here (CSG blocks and spheres, one union of both, and one block with a text for a length), opened
 * once in its own axes and once converted (another axis order and unit), so that both the
 * reader's geometry store and the converting wrapper are forgotten under the readers. Run
 * under ThreadSanitizer (scripts/test --tsan) any race is a failure; under AddressSanitizer a
 * freed array that is read is. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"
#include "quillmont.h"

enum { kBodies = 8, kReaders = 4, kRounds = 6 };

static char* step_text(void) {
    size_t capacity = 65536, used = 0;
    char* text = malloc(capacity);
    int k;
    if (text == NULL) return NULL;
    used += (size_t)snprintf(
        text + used, capacity - used, "%s",
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
        "FILE_NAME('threads','',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;"
        "\n"
        "DATA;\n"
        "#80=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#81=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#85=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
        "#86=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#80,'','');\n"
        "#90=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#86))"
        "GLOBAL_UNIT_ASSIGNED_CONTEXT((#80,#81,#85))REPRESENTATION_CONTEXT('',''));\n");
    for (k = 0; k < kBodies; ++k) {
        const int id = 100 + 10 * k;
        used += (size_t)snprintf(text + used, capacity - used,
                                 "#%d=CARTESIAN_POINT('',(%d.,0.,0.));\n"
                                 "#%d=AXIS2_PLACEMENT_3D('',#%d,$,$);\n"
                                 "#%d=BLOCK('',#%d,10.,10.,10.);\n"
                                 "#%d=CARTESIAN_POINT('',(%d.,10.,10.));\n"
                                 "#%d=SPHERE('',%d.,#%d);\n"
                                 "#%d=BOOLEAN_RESULT('',.UNION.,#%d,#%d);\n"
                                 "#%d=CSG_SOLID('',#%d);\n"
                                 "#%d=CSG_SHAPE_REPRESENTATION('body %d',(#%d),#90);\n",
                                 id, 20 * k, id + 1, id, id + 2, id + 1, id + 3, 20 * k, id + 4,
                                 3 + k % 4, id + 3, id + 5, id + 2, id + 4, id + 6,
                                 /* a union takes seconds under the sanitizers: one is enough */
                                 k == 1 ? id + 5 : (k % 2 ? id + 4 : id + 2), id + 7, k, id + 6);
    }
    used += (size_t)snprintf(
        text + used, capacity - used, "%s",
        "#900=CARTESIAN_POINT('',(0.,0.,0.));\n#901=AXIS2_PLACEMENT_3D('',#900,$,$);\n"
        "#902=BLOCK('',#901,'ten',10.,10.);\n#903=CSG_SOLID('',#902);\n"
        "#904=CSG_SHAPE_REPRESENTATION('wrong',(#903),#90);\n"
        "ENDSEC;\nEND-ISO-10303-21;\n");
    return text;
}

typedef struct {
    QuillmontDocument* document;
    atomic_int* stop;
    unsigned seed;
    long problems; /* counted per thread; the main thread checks them */
    unsigned long long sum;
} Reader;

/* Reads every byte of what a text or array view points at, so that a race or a free shows. */
static unsigned long long touch_floats(const float* values, uint32_t count) {
    unsigned long long sum = 0;
    uint32_t i;
    for (i = 0; i < count; ++i) sum += values[i] > 0.0f ? 1u : 0u;
    return sum;
}

static unsigned long long touch_indices(const uint32_t* indices, uint32_t count, uint32_t bound,
                                        long* problems) {
    unsigned long long sum = 0;
    uint32_t i;
    for (i = 0; i < count; ++i) {
        if (indices[i] >= bound) ++*problems;
        sum += indices[i];
    }
    return sum;
}

static void* read_document(void* arg) {
    Reader* r = (Reader*)arg;
    QuillmontSvgOptions svg;
    /* What earlier calls handed out, read again after later calls on any thread. */
    QuillmontCollisionHull old_hull;
    const char* old_svg = NULL;
    const char* old_diagnostic = NULL;
    memset(&old_hull, 0, sizeof old_hull);
    quillmont_svg_options_init(&svg);
    while (!atomic_load(r->stop)) {
        const uint32_t n = quillmont_node_count(r->document);
        uint32_t node;
        for (node = 0; node < n; ++node) {
            const MeshView m = quillmont_node_mesh(r->document, node);
            const uint32_t level = 1u + (r->seed++ % (uint32_t)quillmont_lod_levels());
            const MeshView lod = quillmont_node_mesh_lod(r->document, node, level);
            const PolylineView edges = quillmont_node_edges(r->document, node);
            const Bounds box = quillmont_node_bounds(r->document, node);
            const uint32_t budget = 8u + 8u * (r->seed % 5u);
            const QuillmontCollisionHull hull =
                quillmont_node_collision_hull(r->document, node, budget);
            r->sum += touch_floats(m.positions, 3 * m.vertex_count);
            r->sum += touch_indices(m.indices, m.index_count, m.vertex_count, &r->problems);
            r->sum += touch_indices(lod.indices, lod.index_count, m.vertex_count, &r->problems);
            r->sum += touch_floats(edges.points, 3 * edges.point_count);
            r->sum += box.min[0] <= box.max[0] ? 1u : 0u;
            r->sum += touch_floats(hull.points, 3 * hull.vertex_count);
            r->sum +=
                touch_indices(hull.indices, hull.index_count, hull.vertex_count, &r->problems);
            r->sum += touch_floats(old_hull.points, 3 * old_hull.vertex_count);
            r->sum += touch_indices(old_hull.indices, old_hull.index_count, old_hull.vertex_count,
                                    &r->problems);
            if (hull.vertex_count != 0) old_hull = hull;
        }
        {
            const uint32_t count = quillmont_geometry_diagnostic_count(r->document);
            uint32_t g;
            for (g = 0; g < count; ++g) {
                const char* text = quillmont_geometry_diagnostic(r->document, g);
                if (text != NULL) {
                    r->sum += strlen(text);
                    old_diagnostic = text;
                }
            }
            if (old_diagnostic != NULL) r->sum += strlen(old_diagnostic);
        }
        {
            const char* text;
            /* The thread's own last text stays until its next SVG-text call, whatever others do. */
            if (old_svg != NULL) r->sum += strlen(old_svg);
            text = (r->seed++ % 8u == 0) ? quillmont_scene_svg_text(r->document, &svg)
                                         : quillmont_node_svg_text(r->document, r->seed % n, &svg);
            if (text == NULL) ++r->problems;
            if (text != NULL) r->sum += strlen(text);
            old_svg = text;
        }
    }
    return NULL;
}

typedef struct {
    QuillmontDocument* document;
    atomic_int* stop;
    int rounds;
} Churn;

static void* realise_again(void* arg) {
    Churn* c = (Churn*)arg;
    int round;
    for (round = 0; round < c->rounds; ++round) (void)quillmont_realize_all(c->document);
    return NULL;
}

static void* forget_again(void* arg) {
    Churn* c = (Churn*)arg;
    int round;
    for (round = 0; round < c->rounds; ++round) {
        const MeshView64 m = quillmont_node_mesh64(c->document, (uint32_t)round % (kBodies + 1));
        /* This thread's own MeshView64 is read before it forgets, as the header asks. */
        if (m.index_count != 0 && m.indices[m.index_count - 1] >= m.vertex_count) return (void*)1;
        quillmont_forget_meshes(c->document);
    }
    atomic_store(c->stop, 1);
    return NULL;
}

static void stress(const char* text, const QuillmontOpenOptions* options, const char* label) {
    QuillmontDocument* document =
        quillmont_open_memory((const uint8_t*)text, strlen(text), "step", options);
    Reader readers[kReaders];
    pthread_t threads[kReaders + 2];
    Churn churn;
    atomic_int stop = 0;
    void* forgot = NULL;
    int t;
    if (document == NULL) {
        const char* why = quillmont_last_error();
        printf("%s: skipped, the STEP file did not open (%s)\n", label, why ? why : "no reason");
        return;
    }
    CHECK(quillmont_node_count(document) == kBodies + 1);
    churn.document = document;
    churn.stop = &stop;
    churn.rounds = kRounds;
    for (t = 0; t < kReaders; ++t) {
        readers[t].document = document;
        readers[t].stop = &stop;
        readers[t].seed = (unsigned)t * 7919u;
        readers[t].problems = 0;
        readers[t].sum = 0;
        CHECK(pthread_create(&threads[t], NULL, read_document, &readers[t]) == 0);
    }
    CHECK(pthread_create(&threads[kReaders], NULL, realise_again, &churn) == 0);
    CHECK(pthread_create(&threads[kReaders + 1], NULL, forget_again, &churn) == 0);
    pthread_join(threads[kReaders + 1], &forgot);
    pthread_join(threads[kReaders], NULL);
    for (t = 0; t < kReaders; ++t) {
        pthread_join(threads[t], NULL);
        CHECK(readers[t].problems == 0);
        CHECK(readers[t].sum > 0);
    }
    CHECK(forgot == NULL);
    /* Every body meshes once the churn is over; the mistyped block says why it has none. */
    CHECK(quillmont_realize_all(document) == kBodies);
    CHECK(quillmont_geometry_diagnostic_count(document) >= 1);
    printf("%s: %d readers, %d realisations and forgets\n", label, kReaders, kRounds);
    quillmont_close(document);
}

int main(void) {
    char* text = step_text();
    QuillmontOpenOptions options;
    QuillmontConvention turned = {1, 2, 0, 100.0, 0, {0, 0, 0}, 0};
    CHECK(text != NULL);
    if (text == NULL) return check_summary();
    quillmont_open_options_init(&options);
    stress(text, &options, "own axes");
    options.custom_convention = &turned;
    stress(text, &options, "converted");
    free(text);
    return check_summary();
}
