/* The FEM exports of the exchange library as a host sees them: the options record read by
 * size, the messages of bad arguments, a closed body's mesh with its edges and vertices, the
 * plain-mesh path of a node without a body, MSH text and files. Files come from the shared
 * corpus (skipped when absent). */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_check.h"
#include "host_programs.h"
#include "quillmont.h"

/* Has to follow the failing call directly, since the message belongs to the latest call:
   closed_body expects NULL from quillmont_last_error() once a later call succeeds. */
#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_last_error(), expected)

/* Holds the result of corpus_file, so each successful lookup overwrites the path returned before
   it. main has already opened its document from the buffer when plain_mesh looks up a second file. */
static char corpus_path[4096];

/* Returns NULL both when the environment variable is unset and when the file can't be opened for
   reading; callers take either as a reason to skip. */
static const char *corpus_file(const char *relative) {
    const char *root = getenv("QUILLMONT_CORPUS_DIR");
    FILE *f;
    if (root == NULL) return NULL;
    snprintf(corpus_path, sizeof corpus_path, "%s/brep/%s", root, relative);
    f = fopen(corpus_path, "rb");
    if (f == NULL) return NULL;
    fclose(f);
    return corpus_path;
}

static void options_and_arguments(QuillmontDocument *d) {
    QuillmontFemOptions o;
    /* A nonzero fill makes a field that the init call leaves unset show up in the comparison
       below. */
    memset(&o, 0xAB, sizeof o);
    quillmont_fem_options_init(NULL);
    quillmont_fem_options_init(&o);
    CHECK(o.size == sizeof(QuillmontFemOptions) && o.size == 24 && o.tolerance == 0.01 && o.max_size == 0.0);

    CHECK(quillmont_node_fem_mesh(NULL, 0, NULL, NULL) == NULL);
    CHECK_ERROR("no scene given");
    {
        /* The node count comes from the document, so the text is built at run time; the case needs
           a scene of at most 99 nodes. */
        char expected[64];
        snprintf(expected, sizeof expected, "no node 99: the scene has %u", quillmont_node_count(d));
        CHECK(quillmont_node_fem_mesh(d, 99, NULL, NULL) == NULL);
        CHECK_ERROR(expected);
    }
    /* Tolerance and max_size still hold their valid defaults, so the size alone causes this
       refusal. */
    o.size = 4;
    CHECK(quillmont_node_fem_mesh(d, 0, NULL, &o) == NULL);
    CHECK_ERROR("QuillmontFemOptions.size is 4, which is shorter than the struct has ever been; call "
                "quillmont_fem_options_init, or set it to sizeof(QuillmontFemOptions), or pass NULL for defaults");
    /* A record of 16 bytes reads the tolerance and keeps the default max_size. */
    o.size = 16;
    /* Both fields are bad at once, and the message names the tolerance. With the tolerance
       restored and the size back at 24, the same -1 in max_size is read and refused. */
    o.tolerance = 0.0;
    o.max_size = -1.0;
    CHECK(quillmont_node_fem_mesh(d, 0, NULL, &o) == NULL);
    CHECK_ERROR("bad FEM mesh input: tolerance must be finite and > 0, got 0");
    o.tolerance = 0.01;
    o.size = 24;
    CHECK(quillmont_node_fem_mesh(d, 0, NULL, &o) == NULL);
    CHECK_ERROR("bad FEM mesh input: max_size must be finite and >= 0, got -1");

    /* Both arguments are null, and the message shows that the mesh is examined before the output
       pointer. */
    CHECK(!quillmont_fem_mesh_view(NULL, NULL));
    CHECK_ERROR("no FEM mesh given");
    CHECK(quillmont_fem_mesh_msh_text(NULL) == NULL);
    CHECK_ERROR("no FEM mesh given");
    CHECK(!quillmont_fem_mesh_save_msh(NULL, "x.msh"));
    CHECK_ERROR("no FEM mesh given");
    quillmont_fem_mesh_free(NULL);
}

static void closed_body(QuillmontDocument *d) {
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    QuillmontFemMesh *m = quillmont_node_fem_mesh(d, 0, NULL, NULL);
    QuillmontFemMesh *same = quillmont_node_fem_mesh(d, 0, identity, NULL);
    QuillmontFemView v, w;
    QuillmontFemVertex vertex;
    QuillmontFemEdge edge;
    /* The 7s are markers: after a refused open-edge call, a must still be 7, so a failure leaves
       that output alone. */
    uint32_t a = 7, b = 7, c = 7, i;
    const char *text, *again;
    char path[64];
    FILE *f;
    CHECK(m != NULL && same != NULL && quillmont_last_error() == NULL);
    if (m == NULL || same == NULL) return;
    CHECK(!quillmont_fem_mesh_view(m, NULL));
    CHECK_ERROR("fem mesh view: null output");
    CHECK(quillmont_fem_mesh_view(m, &v) && quillmont_last_error() == NULL);
    CHECK(quillmont_fem_mesh_view(same, &w));
    /* A null placement must equal the identity to the last bit; memcmp would even tell 0.0 from
       -0.0. */
    CHECK(v.node_count == w.node_count && memcmp(v.nodes, w.nodes, 3 * sizeof(double) * v.node_count) == 0);
    /* The counts of a box, which fit Euler's formula for a simple closed solid: 8 - 12 + 6 = 2. */
    CHECK(v.face_count == 6 && v.edge_count == 12 && v.vertex_count == 8);
    CHECK(v.open_edge_count == 0 && v.folded_edge_count == 0 && v.flags == 1);
    /* The angle is in radians: 1.5708 is just over a quarter turn, so a value such as 45 in
       degrees would fail. */
    CHECK(v.min_angle > 0 && v.min_angle < 1.5708 && v.max_edge > 0);
    CHECK(v.triangle_count > 0 && v.min_angle_triangle < v.triangle_count);
    for (i = 0; i < v.node_count; ++i) CHECK(v.node_dimensions[i] <= 2);
    for (i = 0; i < v.triangle_count; ++i) CHECK(v.triangle_faces[i] < 6 && v.triangles[3 * i] < v.node_count);
    for (i = 0; i < v.vertex_count; ++i) {
        CHECK(quillmont_fem_mesh_vertex(m, i, &vertex));
        CHECK(vertex.node < v.node_count && vertex.has_point == 1);
        /* The link must hold both ways: vertex i names a node, and that node has dimension 0 and
           names entity i. */
        CHECK(v.node_dimensions[vertex.node] == 0 && v.node_entities[vertex.node] == i);
        CHECK(vertex.x == v.nodes[3 * vertex.node] && vertex.z == v.nodes[3 * vertex.node + 2]);
    }
    CHECK(!quillmont_fem_mesh_vertex(m, 8, &vertex));
    CHECK_ERROR("no FEM vertex 8: this mesh has 8");
    CHECK(!quillmont_fem_mesh_vertex(m, 0, NULL));
    CHECK_ERROR("fem mesh vertex: null output");
    for (i = 0; i < v.edge_count; ++i) {
        CHECK(quillmont_fem_mesh_edge(m, i, &edge));
        /* In a closed body each edge lies between two faces, so the second one must be present. */
        CHECK(edge.other_face != QUILLMONT_NONE && edge.face < 6 && edge.flags == 0);
        CHECK(edge.piece_count == 1 && edge.piece_starts[0] == 0 && edge.node_count >= 2);
        CHECK(edge.end_vertex != QUILLMONT_NONE && edge.start_vertex < 8);
    }
    CHECK(!quillmont_fem_mesh_edge(m, 12, &edge));
    CHECK_ERROR("no FEM edge 12: this mesh has 12");
    CHECK(!quillmont_fem_mesh_open_edge(m, 0, &a, &b, &c) && a == 7);
    CHECK_ERROR("no open edge 0: this mesh has 0");
    /* Index 0 is out of range too, as there are no folded edges, yet the null output is what gets
       reported: pointers are examined before the index. */
    CHECK(!quillmont_fem_mesh_folded_edge(m, 0, &a, NULL, &c));
    CHECK_ERROR("fem mesh folded edge: null output");

    text = quillmont_fem_mesh_msh_text(m);
    /* 20 is the length of the two header lines, 12 + 8 characters with their newlines. */
    CHECK(text != NULL && strncmp(text, "$MeshFormat\n4.1 0 8\n", 20) == 0);
    CHECK(text != NULL && strstr(text, "3 1 \"body\"") != NULL);
    again = quillmont_fem_mesh_msh_text(m);
    CHECK(again != NULL && quillmont_last_error() == NULL);

    CHECK(!quillmont_fem_mesh_save_msh(m, NULL));
    CHECK_ERROR("no path given");
    /* The byte 0xFF can't occur in UTF-8, and such a path gets the same answer as a null one. */
    CHECK(!quillmont_fem_mesh_save_msh(m, "\xff.msh"));
    CHECK_ERROR("no path given");
    /* The process id keeps runs at the same time from writing to one file. */
    snprintf(path, sizeof path, "/tmp/host_capi_fem_%ld.msh", (long)getpid());
    CHECK(quillmont_fem_mesh_save_msh(m, path));
    f = fopen(path, "rb");
    CHECK(f != NULL);
    if (f != NULL) {
        /* One byte more than is read, so the zeroed last one ends the string for strcmp. */
        char head[21] = {0};
        CHECK(fread(head, 1, 20, f) == 20 && strcmp(head, "$MeshFormat\n4.1 0 8\n") == 0);
        fclose(f);
        /* gmsh reads the view's nodes and triangles back, when its Python module is there. */
        if (has_program("/usr/bin/python3 -c 'import gmsh' > /dev/null 2>&1")) {
            char output[1024];
            unsigned long nodes = 0, triangles = 0;
            CHECK(gmsh_msh_counts(path, &nodes, &triangles, output, sizeof output));
            CHECK(nodes == v.node_count && triangles == v.triangle_count);
            if (nodes != v.node_count || triangles != v.triangle_count) fprintf(stderr, "gmsh says %s", output);
        } else {
            printf("the gmsh Python module is not installed: the FEM MSH is not read back\n");
        }
        remove(path);
    }
    CHECK(!quillmont_fem_mesh_save_msh(m, "/nonexistent/dir/x.msh"));
    /* Only the 29 characters up to the second colon and its space are compared; the reason after
       them is just printed. */
    CHECK(quillmont_last_error() != NULL && strncmp(quillmont_last_error(), "msh: /nonexistent/dir/x.msh: ", 29) == 0);
    if (quillmont_last_error() != NULL) printf("saving into a missing folder: %s\n", quillmont_last_error());

    /* A mirroring placement reverses the winding; the handle outlives the document. */
    {
        /* The translation sits in elements 12 to 14, so x becomes 5 - x: a node at x = 2 lands at
           3. */
        const double mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
        QuillmontFemMesh *mm = quillmont_node_fem_mesh(d, 0, mirror, NULL);
        QuillmontFemView mv;
        CHECK(mm != NULL && quillmont_fem_mesh_view(mm, &mv));
        if (mm != NULL) {
            /* The first corner stays and the other two swap, so (a, b, c) becomes (a, c, b). */
            CHECK(mv.triangle_count == v.triangle_count && mv.triangles[1] == v.triangles[2] &&
                  mv.triangles[2] == v.triangles[1]);
            CHECK(mv.nodes[0] == 5 - v.nodes[0] && mv.flags == 1);
        }
        quillmont_fem_mesh_free(mm);
    }
    quillmont_fem_mesh_free(same);
    quillmont_fem_mesh_free(m);
}

/* A triangulated face without a body: the plain-mesh path, which ignores the options. */
static void plain_mesh(void) {
    const char *path = corpus_file("occt-data/CR23429-Shape3.brep");
    QuillmontFemOptions o;
    QuillmontDocument *d;
    QuillmontFemMesh *m;
    QuillmontFemView v;
    uint32_t i, a, b, c;
    if (path == NULL) return;
    d = quillmont_open(path, NULL);
    CHECK(d != NULL);
    if (d == NULL) return;
    quillmont_fem_options_init(&o);
    /* A body's mesh is refused with this tolerance, so success here shows that the options went
       unread. */
    o.tolerance = 0.0;
    m = quillmont_node_fem_mesh(d, 0, NULL, &o);
    /* Closed before the mesh is first read: the handle must own what its view points to. */
    quillmont_close(d);
    CHECK(m != NULL && quillmont_fem_mesh_view(m, &v));
    if (m == NULL) return;
    CHECK(v.edge_count == 0 && v.vertex_count == 0 && v.face_count == 1 && (v.flags >> 8) == 1);
    /* Two triangles have six sides: four open ones, plus one shared side counted twice. */
    CHECK(v.node_count == 4 && v.triangle_count == 2 && v.open_edge_count == 4 && (v.flags & 0xFF) == 0);
    for (i = 0; i < v.node_count; ++i) CHECK(v.node_dimensions[i] == 2 && v.node_entities[i] == 0);
    /* The mesh has no edge entities, so the third output names none. */
    CHECK(quillmont_fem_mesh_open_edge(m, 0, &a, &b, &c) && a < 4 && b < 4 && c == QUILLMONT_NONE);
    CHECK(!quillmont_fem_mesh_open_edge(m, 4, &a, &b, &c));
    CHECK_ERROR("no open edge 4: this mesh has 4");
    quillmont_fem_mesh_free(m);
}

int main(void) {
    const char *path = corpus_file("occt-data/OCC25820-Translation_1.brep");
    if (path == NULL) {
        printf("corpus absent: skipping the FEM exports\n");
        return check_summary();
    }
    {
        QuillmontDocument *d = quillmont_open(path, NULL);
        CHECK(d != NULL);
        if (d != NULL) {
            options_and_arguments(d);
            closed_body(d);
            quillmont_close(d);
        }
    }
    /* Runs even if the first document failed to open, and skips by itself when its own file is
       absent. */
    plain_mesh();
    return check_summary();
}
