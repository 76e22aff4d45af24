/* The exchange library's C interface as a host sees it: the last error, the format table, the
 * options record read by size, the opens' messages, the neutral answers to a NULL document and
 * the B-rep handoff's messages. Files come from the shared corpus (skipped when absent). */
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_check.h"
#include "quillmont.h"

/* Reads the last error where it stands, so it has to follow the failing call directly: a later
   library call that succeeds clears the message. */
#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_last_error(), expected)

/* One buffer serves each result of corpus_file, so a path is good only until the next call. opens
   finishes with its first file before asking for the second. */
static char corpus_path[4096];

/* The corpus file's path, or NULL without a corpus. */
static const char *corpus_file(const char *relative) {
    const char *root = getenv("QUILLMONT_CORPUS_DIR");
    if (root == NULL) return NULL;
    snprintf(corpus_path, sizeof corpus_path, "%s/brep/%s", root, relative);
    /* Opened only to see that the file is there; a missing file and an unset corpus folder both
       give NULL, and callers skip in either case. */
    FILE *f = fopen(corpus_path, "rb");
    if (f == NULL) return NULL;
    fclose(f);
    return corpus_path;
}

/* Reads the whole file into a buffer that the caller frees. A file that cannot be opened gives
   NULL and leaves *length alone, so callers set it to 0 first; an empty file gives NULL with a
   length of 0. */
static uint8_t *read_all(const char *path, size_t *length) {
    FILE *f = fopen(path, "rb");
    uint8_t *bytes = NULL;
    size_t size = 0;
    if (f == NULL) return NULL;
    for (;;) {
        uint8_t chunk[65536];
        size_t got = fread(chunk, 1, sizeof chunk, f);
        if (got == 0) break;
        /* The first round passes NULL, which realloc treats as a plain allocation. A file of 70000
           bytes grows the buffer to 65536 and then to 70000. */
        bytes = (uint8_t *)realloc(bytes, size + got);
        memcpy(bytes + size, chunk, got);
        size += got;
    }
    fclose(f);
    *length = size;
    return bytes;
}

/* Thread body: stores 1 when the new thread starts without a message. The int lives on the stack
   of frame, which joins the thread before reading it. */
static void *error_of_new_thread(void *out) {
    *(int *)out = quillmont_last_error() == NULL;
    return NULL;
}

/* Thread body: fails on purpose, then stores 1 if this thread sees its own message. */
static void *fail_on_thread(void *out) {
    (void)quillmont_open(NULL, NULL);
    *(int *)out = quillmont_last_error() != NULL && strcmp(quillmont_last_error(), "no path given") == 0;
    return NULL;
}

static void frame(void) {
    const char *v = quillmont_version();
    unsigned a, b, c;
    char rest;
    int fresh = 0, other = 0;
    pthread_t t;
    /* The address is compared, not the text: repeated calls hand out the same string. */
    CHECK(v != NULL && v == quillmont_version());
    /* The trailing %c catches anything after the third number: "1.2.3" converts 3 items, "1.2.3-a"
       would convert 4 and fail. */
    CHECK(sscanf(v, "%u.%u.%u%c", &a, &b, &c, &rest) == 3);
    CHECK(quillmont_brep_layout_id() == quillmont_brep_layout_id());
    CHECK(strncmp(quillmont_brep_layout_id(), "quillmont-brep ", 15) == 0);
    /* The version follows the 15 characters of the prefix, so two releases with different versions
       also differ in their layout identity. */
    CHECK(strncmp(quillmont_brep_layout_id() + 15, v, strlen(v)) == 0);

    /* Per thread: a fresh thread has none, and a failure on another thread stays there. */
    CHECK(pthread_create(&t, NULL, error_of_new_thread, &fresh) == 0 && pthread_join(t, NULL) == 0);
    CHECK(fresh == 1);
    (void)quillmont_open("", NULL);
    CHECK(pthread_create(&t, NULL, fail_on_thread, &other) == 0 && pthread_join(t, NULL) == 0);
    CHECK(other == 1);
    /* The other thread failed later, with "no path given". That text would show up here if threads
       shared one message. */
    CHECK_ERROR(": No such file or directory");
}

static void formats(void) {
    uint32_t n = quillmont_format_count();
    uint32_t i;
    int found = 0;
    CHECK(n >= 1);
    /* The entry is looked up by name, so the order of the table is free to change. */
    for (i = 0; i < n; ++i) {
        if (strcmp(quillmont_format_name(i), "OpenCASCADE BREP") == 0) {
            found = 1;
            CHECK(strcmp(quillmont_format_extensions(i), "brep;brp") == 0);
        }
    }
    CHECK(found);
    /* n is one past the last index, the first one that must be answered with NULL. */
    CHECK(quillmont_format_name(n) == NULL);
    CHECK(quillmont_format_extensions(n) == NULL);
    CHECK(quillmont_format_name(QUILLMONT_NONE) == NULL);
}

/* An options record that fails with the given message, opened from a missing file so that
 * the options are seen to be checked first. */
static void options_fail(const QuillmontOpenOptions *o, const char *expected, int line) {
    QuillmontDocument *d = quillmont_open("/nonexistent/x.brep", o);
    const char *got = quillmont_last_error();
    if (d == NULL && got != NULL && strcmp(got, expected) == 0) {
        /* Counted by hand rather than with CHECK, so that a failure prints the line of the case in
           options and not a line of this helper. */
        ++passes;
    } else {
        ++failures;
        fprintf(stderr, "line %d: got \"%s\", expected \"%s\"\n", line, got ? got : "(null)", expected);
    }
    /* Expected failures pass NULL here, which close accepts; only an open that wrongly succeeded
       has something to release. It stays last so that no library call comes between fetching the
       message and printing it. */
    quillmont_close(d);
}

/* The cases open a file that does not exist, so "No such file or directory" is the sign that the
   options were accepted, and any other message comes from the options check. Most cases start from
   a fresh init so that a single field is wrong at a time. */
static void options(void) {
    QuillmontOpenOptions o;
    QuillmontConvention c;
    const char *schemas[2];
    /* 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the error names offset
       3, where the sequence starts. */
    const uint8_t bad_text[] = {'S', 'C', 'H', 0xC3, 0x28};
    char message[512];
    /* Filled with junk first, so that the defaults checked below must have been written by init
       and are not zeros left in memory. */
    memset(&o, 0xAB, sizeof o);
    quillmont_open_options_init(&o);
    quillmont_open_options_init(NULL);
    /* The sizes are part of the binary interface and assume 8-byte pointers. A field that changes
       one of them must change these numbers too. */
    CHECK(o.size == 96 && sizeof o == 96 && o.convention == 0 && o.custom_convention == NULL && o.schemas == NULL &&
          o.member_pick == NULL && o.source_meters_per_unit == 0.0);
    CHECK(sizeof(QuillmontConvention) == 32 && sizeof(MeshView) == 48 && sizeof(MeshView64) == 48 &&
          sizeof(NodeAttribute) == 48 && sizeof(QuillmontBrepManifold) == 32);

    /* 7 is refused and 8 is accepted further down, which together pin the smallest size a host may
       state. */
    o.size = 7;
    options_fail(&o, "QuillmontOpenOptions.size is 7, which is shorter than the struct has ever "
                     "been; set it to sizeof(QuillmontOpenOptions), or pass NULL for defaults", __LINE__);
    quillmont_open_options_init(&o);
    o.convention = 5;
    options_fail(&o, "unknown convention 5 (0x5); expected 0-4, QUILLMONT_NATIVE..QUILLMONT_BLENDER. "
                     "The file-units and world-uv flags that used to be OR'd in here are "
                     "QuillmontOpenOptions' own `file_units` and `uvs` fields now", __LINE__);
    /* The value is shown unsigned, so all bits set reads as 4294967295 and not as -1. */
    o.convention = 0xFFFFFFFFu;
    snprintf(message, sizeof message, "unknown convention 4294967295 (0xffffffff); expected 0-4, "
             "QUILLMONT_NATIVE..QUILLMONT_BLENDER. The file-units and world-uv flags that used to be "
             "OR'd in here are QuillmontOpenOptions' own `file_units` and `uvs` fields now");
    options_fail(&o, message, __LINE__);
    /* Past the size the bad convention is not read: the file's own error comes through. */
    o.size = 8;
    options_fail(&o, "/nonexistent/x.brep: No such file or directory", __LINE__);

    quillmont_open_options_init(&o);
    o.colors = 2;
    options_fail(&o, "unknown colors 2; expected 0 or 1", __LINE__);
    /* The bad colors value is still in the record, but 31 bytes do not cover the whole field, so
       it must be ignored. */
    o.size = 31;
    options_fail(&o, "/nonexistent/x.brep: No such file or directory", __LINE__);
    quillmont_open_options_init(&o);
    o.uvs = 3;
    options_fail(&o, "unknown uvs 3; expected 0 or 1", __LINE__);
    quillmont_open_options_init(&o);
    o.source_meters_per_unit = -1.0;
    options_fail(&o, "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got -1", __LINE__);
    /* NaN compares false with everything, so a bare "less than zero" test would let it through; it
       needs its own refusal. */
    o.source_meters_per_unit = NAN;
    options_fail(&o, "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got NaN", __LINE__);
    o.source_meters_per_unit = -INFINITY;
    options_fail(&o, "source_meters_per_unit must be a positive number, or 0 to leave it unsaid; got -inf", __LINE__);
    /* Negative zero equals 0 in a comparison, so it counts as unsaid despite its sign bit. */
    o.source_meters_per_unit = -0.0;
    options_fail(&o, "/nonexistent/x.brep: No such file or directory", __LINE__);

    quillmont_open_options_init(&o);
    o.schema_count = 3;
    options_fail(&o, "schemas: a count was given but no array", __LINE__);
    /* Entries are numbered from 0 in the message: the readable first one passes and the NULL
       second one is reported as entry 1. */
    schemas[0] = "a.exp";
    schemas[1] = NULL;
    o.schemas = schemas;
    o.schema_count = 2;
    options_fail(&o, "schemas: entry 1 is not readable text", __LINE__);
    o.schemas = (const char *const *)(uintptr_t)0x10; /* never read with a count of 0 */
    o.schema_count = 0;
    options_fail(&o, "/nonexistent/x.brep: No such file or directory", __LINE__);
    quillmont_open_options_init(&o);
    o.schema_text = bad_text;
    o.schema_text_len = sizeof bad_text;
    options_fail(&o, "the schema is not UTF-8 (bad byte at offset 3); EXPRESS files are text", __LINE__);
    /* The pointer still leads to the bad bytes; a length of 0 alone must keep them from being
       read. */
    o.schema_text_len = 0;
    options_fail(&o, "/nonexistent/x.brep: No such file or directory", __LINE__);

    /* A custom convention replaces the preset and is checked. */
    quillmont_open_options_init(&o);
    memset(&c, 0, sizeof c);
    /* x and y name the same axis, which is what makes this convention not orthogonal. */
    c.x = 0;
    c.y = 0;
    c.z = 2;
    c.units_per_metre = 1.0;
    o.custom_convention = &c;
    /* 99 is no preset. Were it read, the open would fail with "unknown convention" instead of the
       message about the axes. */
    o.convention = 99;
    {
        QuillmontDocument *d = quillmont_open("/nonexistent/x.brep", &o);
        CHECK(d == NULL && strstr(quillmont_last_error(), "not orthogonal") != NULL);
    }
    c.x = 0x106; /* only the low byte is read: 6 is no axis */
    /* y moves off the axis it shared, leaving the code of x as the only error. */
    c.y = 1;
    {
        QuillmontDocument *d = quillmont_open("/nonexistent/x.brep", &o);
        CHECK(d == NULL && strstr(quillmont_last_error(), "axis code 6") != NULL);
    }
    o.size = 16; /* custom_convention lies past the size: the preset 99 is read */
    {
        QuillmontDocument *d = quillmont_open("/nonexistent/x.brep", &o);
        CHECK(d == NULL && strncmp(quillmont_last_error(), "unknown convention 99 (0x63)", 28) == 0);
    }
}

/* Cases that need no file come first, so they run without the corpus too. The order of the checks
   inside the library shows in which message wins when several things are wrong. */
static void opens(void) {
    const uint8_t not_text[] = {0xFF, 'D', 'B', 'R', 'e', 'p'};
    /* The table holds one shape, but the text ends without naming a root, so parsing gets to the
       end and fails there. */
    const char no_root[] = "DBRep_DrawableShape\n\nCASCADE Topology V1, (c) Matra-Datavision\nLocations 0\n"
                           "Curve2ds 0\nCurves 0\nPolygon3D 0\nPolygonOnTriangulations 0\nSurfaces 0\n"
                           "Triangulations 0\n\nTShapes 1\nVe\n1e-07\n0 0 0\n0 0\n\n0101101\n*\n\n";
    const char *path;
    QuillmontDocument *d;

    CHECK(quillmont_open(NULL, NULL) == NULL);
    CHECK_ERROR("no path given");
    /* A path that is not valid UTF-8 gets the same answer as no path. */
    CHECK(quillmont_open("\xC3(", NULL) == NULL);
    CHECK_ERROR("no path given");
    CHECK(quillmont_open("/nonexistent/a.STEP", NULL) == NULL);
    CHECK_ERROR("/nonexistent/a.STEP: No such file or directory");
    /* The device exists, so the open gets as far as choosing a reader, and its name has no
       extension to choose by. */
    CHECK(quillmont_open("/dev/null", NULL) == NULL);
    CHECK_ERROR("no reader for ''");
    CHECK(quillmont_open("/nonexistent/.brep", NULL) == NULL);
    CHECK_ERROR("/nonexistent/.brep: No such file or directory");
    CHECK(quillmont_open("/", NULL) == NULL);
    CHECK(quillmont_last_error() != NULL);

    CHECK(quillmont_open_memory(NULL, 0, "brep", NULL) == NULL);
    CHECK_ERROR("no bytes given");
    CHECK(quillmont_open_memory(not_text, 0, NULL, NULL) == NULL);
    /* The list of formats is part of the exact text, in alphabetical order: adding or removing a
       reader changes this expectation. */
    CHECK_ERROR("no format given: bytes in memory carry no file name, so the format has to be named -- "
                "\"3dm\", \"brep\", \"brp\", \"ifc\", \"iges\", \"igs\", \"sat\", \"scad\", \"step\", \"stp\"");
    /* The three bytes after the tab are U+3000, a wide space: a format made only of Unicode white
       space counts as not given. */
    CHECK(quillmont_open_memory(not_text, 0, " \t\xE3\x80\x80", NULL) == NULL);
    CHECK(strncmp(quillmont_last_error(), "no format given", 15) == 0);
    /* Dots alone do count as a given format; they are stripped and nothing is left to look up,
       hence the different message. */
    CHECK(quillmont_open_memory(not_text, sizeof not_text, "...", NULL) == NULL);
    CHECK_ERROR("no reader for ''");
    /* "zip" is accepted although the list above leaves it out; the message shows that the bytes
       were examined as an archive. */
    CHECK(quillmont_open_memory(not_text, sizeof not_text, "zip", NULL) == NULL);
    CHECK_ERROR("not a zip archive: invalid Zip archive: Could not find EOCD");
    /* Reaching the .brep reader's own error proves that the spaces, the dot and the letter case
       were all dropped. */
    CHECK(quillmont_open_memory(not_text, sizeof not_text, " .BRep\n", NULL) == NULL);
    CHECK_ERROR("ParsingError(\"not text, so not a .brep file: invalid utf-8 sequence of 1 bytes from index 0\")");
    CHECK(quillmont_open_memory((const uint8_t *)no_root, strlen(no_root), "brp", NULL) == NULL);
    CHECK_ERROR("ParsingError(\"no root shape in this file\")");

    path = corpus_file("occt-data/CR23429-Shape3.brep");
    if (path == NULL) {
        printf("corpus absent: skipping the opens of files\n");
        return;
    }
    /* A success leaves no message: the older one is gone. */
    d = quillmont_open(path, NULL);
    CHECK(d != NULL);
    CHECK(quillmont_last_error() == NULL);
    CHECK(strcmp(quillmont_schema(d), "CASCADE Topology V1") == 0 && quillmont_schema(d) == quillmont_schema(d));
    CHECK(strcmp(quillmont_schema_read(d), "") == 0);
    CHECK(quillmont_source_name(d) == NULL);
    CHECK(quillmont_node_count(d) == 1 && quillmont_root_count(d) == 1 && quillmont_root(d, 0) == 0);
    CHECK(strcmp(quillmont_node_kind(d, 0), "face") == 0 && strcmp(quillmont_node_generator(d, 0), "brep") == 0);

    /* The handoff: a triangulated face has no body. */
    CHECK(quillmont_node_brep(d, 0) == NULL);
    CHECK_ERROR("node 0 has no brep: only a B-rep body has one (STEP, ACIS, Rhino, OCCT .brep, IGES, IFC), not a "
                "mesh, a curve or a CSG body");
    /* The document has one node, so index 0 is the only valid one; the message gives both the
       index asked for and the count. */
    CHECK(quillmont_node_brep(d, 9) == NULL);
    CHECK_ERROR("no node 9: the scene has 1");
    CHECK(quillmont_node_brep(NULL, 0) == NULL);
    CHECK_ERROR("no scene given");
    quillmont_close(d);

    /* The same file in memory, by another letter case of the format. */
    {
        size_t length = 0;
        uint8_t *bytes = read_all(path, &length);
        QuillmontOpenOptions o;
        quillmont_open_options_init(&o);
        d = quillmont_open_memory(bytes, length, "  .BREP ", &o);
        /* Freed before the document is used: the document must not depend on the host's buffer
           once the open returns. */
        free(bytes);
        CHECK(d != NULL && quillmont_node_count(d) == 1);
        {
            MeshView m = quillmont_node_mesh(d, 0);
            /* Four corners and six indices make two triangles. Normals come by default, while uvs
               and colors are absent. */
            CHECK(m.vertex_count == 4 && m.index_count == 6 && m.normals != NULL && m.uvs == NULL && m.colors == NULL);
        }
        quillmont_close(d);
    }

    path = corpus_file("occt-data/OCC25820-Translation_1.brep");
    if (path != NULL) {
        const QuillmontBrep *b1, *b2;
        QuillmontBrepManifold m;
        d = quillmont_open(path, NULL);
        CHECK(d != NULL);
        b1 = quillmont_node_brep(d, 0);
        CHECK(b1 != NULL && quillmont_last_error() == NULL);
        /* The second call returns the same address but adds a reference, so b1 and b2 each need
           their own release. */
        b2 = quillmont_node_brep(d, 0);
        CHECK(b2 == b1);
        quillmont_close(d);
        /* The body outlives the document until its last release. */
        CHECK(quillmont_brep_manifold(b1, &m));
        CHECK(m.faces == 6 && m.open_edges == 0 && m.overshared_edges == 0 && m.pinch_vertices == 0 &&
              m.manifold == 1 && m.closed == 1);
        quillmont_brep_release(b1);
        /* b2 is the same body as b1, and it must still be readable because only one of the two
           references is gone. */
        CHECK(quillmont_brep_manifold(b2, &m) && m.faces == 6);
        quillmont_brep_release(b2);
        quillmont_brep_release(NULL);
        CHECK(!quillmont_brep_manifold(NULL, &m));
        CHECK_ERROR("no brep given");
    }
}

/* Counts answer 0, indices QUILLMONT_NONE and texts NULL, so a host that loops over a NULL
   document does nothing. The exceptions are values where 0 would mislead, such as visibility, the
   unit scale and the transforms. */
static void null_document(void) {
    double matrix[16];
    /* 9 is a marker: finding it again after the failed color call shows that the buffer was left
       untouched. */
    float rgba[4] = {9, 9, 9, 9};
    MeshView m = quillmont_node_mesh(NULL, 0);
    MeshView64 m64 = quillmont_node_mesh64(NULL, 0);
    NodeAttribute a = quillmont_node_attribute(NULL, 0, 0);
    QuillmontBrepManifold out;
    int i;
    quillmont_close(NULL);
    CHECK(quillmont_root_count(NULL) == 0 && quillmont_root(NULL, 0) == QUILLMONT_NONE);
    CHECK(quillmont_node_count(NULL) == 0 && quillmont_node_child_count(NULL, 0) == 0);
    CHECK(quillmont_node_child(NULL, 0, 0) == QUILLMONT_NONE && quillmont_node_parent(NULL, 0) == QUILLMONT_NONE);
    CHECK(quillmont_node_depth(NULL, 0) == 0 && quillmont_node_instance_of(NULL, 0) == QUILLMONT_NONE);
    CHECK(quillmont_node_select_as(NULL, 0) == QUILLMONT_NONE && quillmont_node_visible(NULL, 0) == 1);
    CHECK(!quillmont_node_color(NULL, 0, rgba) && rgba[0] == 9);
    /* Cleared first, so that the ones on the diagonal must come from the call. */
    memset(matrix, 0, sizeof matrix);
    quillmont_node_transform(NULL, 0, matrix);
    /* Multiples of 5 are the entries 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, so this
       expects the identity. */
    for (i = 0; i < 16; ++i) CHECK(matrix[i] == (i % 5 == 0 ? 1.0 : 0.0));
    quillmont_node_transform(NULL, 0, NULL);
    memset(matrix, 0, sizeof matrix);
    quillmont_placement_transform(NULL, 3, matrix);
    CHECK(matrix[0] == 1.0 && matrix[15] == 1.0 && matrix[12] == 0.0);
    CHECK(quillmont_node_id(NULL, 0) == NULL && quillmont_node_name(NULL, 0) == NULL && quillmont_node_kind(NULL, 0) == NULL);
    CHECK(quillmont_node_attribute_count(NULL, 0) == 0 && a.kind == 0 && a.name == NULL && a.text == NULL);
    CHECK(quillmont_node_generator(NULL, 0) == NULL && quillmont_metres_per_unit(NULL) == 1.0);
    CHECK(quillmont_placement_count(NULL) == 0 && quillmont_placement_geometry(NULL, 0) == QUILLMONT_NONE &&
          quillmont_placement_select(NULL, 0) == QUILLMONT_NONE);
    CHECK(quillmont_link_count(NULL) == 0 && quillmont_link_name(NULL, 0) == NULL && quillmont_link_node_count(NULL, 0) == 0 &&
          quillmont_link_node(NULL, 0, 0) == QUILLMONT_NONE);
    CHECK(quillmont_joint_count(NULL) == 0 && quillmont_joint_name(NULL, 0) == NULL &&
          quillmont_joint_start(NULL, 0) == QUILLMONT_NONE && quillmont_joint_end(NULL, 0) == QUILLMONT_NONE);
    CHECK(quillmont_diagnostic_count(NULL) == 0 && quillmont_diagnostic(NULL, 0) == NULL);
    CHECK(quillmont_geometry_diagnostic_count(NULL) == 0 && quillmont_geometry_diagnostic(NULL, 0) == NULL);
    CHECK(m.positions == NULL && m.indices == NULL && m.vertex_count == 0 && m.index_count == 0);
    CHECK(m64.positions == NULL && m64.indices == NULL && m64.vertex_count == 0);
    CHECK(quillmont_node_mesh_lod(NULL, 0, 1).positions == NULL && quillmont_lod_levels() == 3);
    CHECK(quillmont_node_lod_error(NULL, 0, 1) == 0.0f && !quillmont_node_can_mesh(NULL, 0));
    /* An estimate of -1 means unknown, which keeps it apart from a real count of 0 triangles. */
    CHECK(!quillmont_node_is_meshed(NULL, 0) && quillmont_node_triangle_estimate(NULL, 0) == -1);
    CHECK(quillmont_realize_all(NULL) == 0 && quillmont_realize_meshes(NULL, 1) == 0);
    CHECK(quillmont_realize_total(NULL) == 0 && quillmont_realized(NULL) == 0);
    /* Neither of these two calls returns anything; coming back from them is the whole test. */
    quillmont_cancel(NULL);
    quillmont_forget_meshes(NULL);
    CHECK(quillmont_source_name(NULL) == NULL && quillmont_schema(NULL) == NULL && quillmont_schema_read(NULL) == NULL);
    CHECK(!quillmont_brep_manifold(NULL, &out));
    CHECK_ERROR("no brep given");
}

/* The groups do not build on each other's state. Without the corpus only the later part of opens
   is left out, and the rest still decides the exit status. */
int main(void) {
    frame();
    formats();
    options();
    opens();
    null_document();
    return check_summary();
}
