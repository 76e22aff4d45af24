/* The modelling library's writers as a host sees them: STEP, SAT and SVG texts and files,
 * assemblies with their naming, cycle refusals and release order, and FEM meshes with their
 * records and MSH text; the messages of each export's argument checks; and files replaced only
 * once the whole text is made. */
#define _POSIX_C_SOURCE 200809L /* mkstemp, popen */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_check.h"
#include "host_programs.h"
#include "quillmont_anvilcrest.h"

/* Compares the library's last error message with the whole expected text, so each use stands
   directly after the refused call, before another library call can replace the message. */
#define CHECK_ERROR(expected) CHECK_TEXT(quillmont_anvilcrest_last_error(), expected)

/* These asserts pin the layout of the records that cross the library boundary, so a moved or
   resized field stops the build instead of being misread at run time. The sizes come back below:
   88 in the svg size message, 24 in the fem defaults. */
_Static_assert(sizeof(QuillmontAnvilcrestSvgOptions) == 88, "svg options");
_Static_assert(offsetof(QuillmontAnvilcrestSvgOptions, azimuth) == 8, "svg azimuth");
_Static_assert(offsetof(QuillmontAnvilcrestSvgOptions, stroke_colour) == 72, "svg stroke colour");
_Static_assert(offsetof(QuillmontAnvilcrestSvgOptions, flags) == 80, "svg flags");
_Static_assert(sizeof(QuillmontAnvilcrestFemOptions) == 24, "fem options");
_Static_assert(sizeof(QuillmontAnvilcrestFemMeshView) == 104, "fem view");
_Static_assert(offsetof(QuillmontAnvilcrestFemMeshView, face_count) == 56, "fem view faces");
_Static_assert(offsetof(QuillmontAnvilcrestFemMeshView, watertight) == 76, "fem view watertight");
_Static_assert(offsetof(QuillmontAnvilcrestFemMeshView, min_angle) == 80, "fem view min angle");
_Static_assert(offsetof(QuillmontAnvilcrestFemMeshView, max_edge_length) == 96,
               "fem view max edge");
_Static_assert(sizeof(QuillmontAnvilcrestFemVertex) == 40, "fem vertex");
_Static_assert(offsetof(QuillmontAnvilcrestFemVertex, has_point) == 32, "fem vertex has point");
_Static_assert(sizeof(QuillmontAnvilcrestFemEdge) == 56, "fem edge");
_Static_assert(offsetof(QuillmontAnvilcrestFemEdge, edge_flags) == 52, "fem edge flags");

typedef QuillmontAnvilcrestSolid Solid;
typedef QuillmontAnvilcrestAssembly Assembly;

/* Twelve numbers make one frame: the origin first, then the three axes, three numbers each. This
   one leaves a part where it was modelled. */
static const double identity_frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

/* NULL gives 0, so a failed export passed straight in fails its check and does not crash. */
static int starts_with(const char* text, const char* prefix) {
    return text != NULL && strncmp(text, prefix, strlen(prefix)) == 0;
}

/* Counts matches, overlapping ones too, because the search resumes one character after each hit.
   The text must not be NULL and the word must not be empty, which is why callers test for NULL
   first. */
static size_t count_of(const char* text, const char* word) {
    size_t n = 0;
    for (const char* at = strstr(text, word); at != NULL; at = strstr(at + 1, word)) ++n;
    return n;
}

/* Returns the file's bytes with a terminator added, or NULL when it cannot be opened. The buffer
   comes from malloc, so callers release it with free and not with the library's string_free. */
static char* read_file(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* out = malloc((size_t)n + 1);
    size_t got = fread(out, 1, (size_t)n, f);
    /* The terminator goes after the bytes actually read, so a short read still ends where its data
       ends. */
    out[got] = '\0';
    fclose(f);
    return out;
}

static void test_step_and_sat(void) {
    Solid* box = quillmont_anvilcrest_cuboid(1, 2, 3);
    const Solid* one[] = {box};
    char* step = quillmont_anvilcrest_step(one, 1, NULL, 1);
    CHECK(starts_with(step, "ISO-10303-21;\nHEADER;\n"));
    /* A cuboid has six faces. The '=' and '(' around the word keep the count to entity
       definitions. */
    CHECK(step != NULL && count_of(step, "=ADVANCED_FACE(") == 6);
    quillmont_anvilcrest_string_free(step);

    /* The same null array gives two messages: with count 0 the list is empty, with count 2 the
       pointer is at fault. */
    CHECK(quillmont_anvilcrest_step(NULL, 0, NULL, 0) == NULL);
    CHECK_ERROR("step: no solids");
    CHECK(quillmont_anvilcrest_step(NULL, 2, NULL, 0) == NULL);
    CHECK_ERROR("step: null solid array");
    /* The byte 0xFF occurs in no UTF-8 text, so this schema has to be refused. */
    CHECK(quillmont_anvilcrest_step(one, 1, "\xff", 0) == NULL);
    CHECK_ERROR("step: schema is not UTF-8");
    /* 3 is the first value past the accepted units 0 to 2. */
    CHECK(quillmont_anvilcrest_sat_text(one, 1, 3) == NULL);
    CHECK_ERROR("sat_text: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
    CHECK(!quillmont_anvilcrest_sat(NULL, 0, NULL, 0));
    CHECK_ERROR("sat: no solids");

    char* sat = quillmont_anvilcrest_sat_text(one, 1, 0);
    /* Strings in the header carry their length in front: 'quillmont' has 9 characters and 'ACIS
       5.0.1 NT' has 13. The check stops after the 24, so what follows is not pinned. */
    CHECK(starts_with(sat, "400 0 1 0 \n9 quillmont 13 ACIS 5.0.1 NT 24 "));
    CHECK(sat != NULL && count_of(sat, " face $") == 6);

    /* A file is replaced only by a whole text: a refused write leaves the old bytes. */
    char path[] = "/tmp/quillmont_host_output_XXXXXX";
    /* mkstemp writes the chosen name into the array, so the path must be a writable array and not
       a string literal. It also creates the file, so the export below replaces an existing one. */
    int fd = mkstemp(path);
    CHECK(fd >= 0);
    close(fd);
    CHECK(quillmont_anvilcrest_sat(one, 1, path, 0));
    char* written = read_file(path);
    CHECK(written != NULL && count_of(written, " face $") == 6);
    /* The file now holds a good text, and the unit is refused; reading it again must give the same
       text as before. */
    CHECK(!quillmont_anvilcrest_sat(one, 1, path, 7));
    CHECK_ERROR("sat: unit must be 0 (metre), 1 (millimetre) or 2 (inch)");
    char* again = read_file(path);
    CHECK(again != NULL && written != NULL && strcmp(again, written) == 0);
    free(again);
    free(written);
    remove(path);
    CHECK(!quillmont_anvilcrest_sat(one, 1, "/nonexistent-quillmont-folder/x.sat", 0));
    /* Only the prefix is compared, as the wording after the path is left open. */
    CHECK(starts_with(quillmont_anvilcrest_last_error(),
                      "sat: /nonexistent-quillmont-folder/x.sat: "));
    quillmont_anvilcrest_string_free(sat);

    const char* names[] = {"box"};
    /* Both placements name solid 0, so one solid is used twice. Two placements need 2 x 12 = 24
       frame numbers, and index 12 is the first origin number of the second frame, which moves that
       copy 5 along x. */
    const uint32_t indices[] = {0, 0};
    double frames[24];
    memcpy(frames, identity_frame, sizeof identity_frame);
    memcpy(frames + 12, identity_frame, sizeof identity_frame);
    frames[12] = 5;
    char* placed = quillmont_anvilcrest_step_assembly(one, names, 1, indices, frames, 2, NULL, 0);
    CHECK(placed != NULL && count_of(placed, "=NEXT_ASSEMBLY_USAGE_OCCURRENCE(") == 2);
    quillmont_anvilcrest_string_free(placed);
    /* Zero divided by zero gives NaN. Index 13 lies in the second frame, 12 to 23, so the message
       must name placement 1, counted from 0. */
    frames[13] = 0.0 / 0.0;
    CHECK(quillmont_anvilcrest_step_assembly(one, names, 1, indices, frames, 2, NULL, 0) == NULL);
    CHECK_ERROR("step_assembly: placement 1: not finite");
    quillmont_anvilcrest_solid_free(box);
}

static void test_svg(void) {
    Solid* box = quillmont_anvilcrest_cuboid(1, 1, 1);
    const Solid* one[] = {box};
    QuillmontAnvilcrestSvgOptions o;
    quillmont_anvilcrest_svg_options_init(&o);
    char* svg = quillmont_anvilcrest_svg_text(one, 1, &o);
    CHECK(svg != NULL && strstr(svg, "<svg") != NULL && strstr(svg, "solid-0") != NULL);
    quillmont_anvilcrest_string_free(svg);
    /* The file is well-formed XML for xmllint, when it is installed. */
    char path[] = "/tmp/quillmont_host_svg_XXXXXX";
    int fd = mkstemp(path);
    CHECK(fd >= 0);
    close(fd);
    CHECK(quillmont_anvilcrest_svg(one, 1, path, &o));
    /* The tool is optional: without it the test prints a note and goes on, so a machine lacking
       xmllint does not fail. */
    if (has_program("xmllint --version > /dev/null 2>&1")) {
        char command[256];
        snprintf(command, sizeof command, "xmllint --noout %s", path);
        /* xmllint exits with a nonzero status on malformed XML, so 0 means that the file parsed. */
        CHECK(system(command) == 0);
    } else {
        printf("xmllint is not installed: the SVG is not checked\n");
    }
    remove(path);
    /* 80 is the offset of the flags field, so a record of this size ends just before it and is
       refused as too short. */
    o.size = 80;
    CHECK(quillmont_anvilcrest_svg_text(one, 1, &o) == NULL);
    CHECK_ERROR(
        "svg: size is 80, less than the 88 of QuillmontAnvilcrestSvgOptions -- call "
        "quillmont_anvilcrest_svg_options_init first");
    {
        /* A record of a later, longer form is read as far as this one's fields. */
        struct {
            QuillmontAnvilcrestSvgOptions today;
            unsigned char later[16];
        } longer;
        longer.today = o;
        memset(longer.later, 0xFF, sizeof longer.later);
        /* The copy brought along the 80 set above, so the size is written again, now 88 + 16 =
           104. The 0xFF bytes in the tail stand for fields that the library does not know and must
           accept. */
        longer.today.size = sizeof longer;
        char* drawn = quillmont_anvilcrest_svg_text(one, 1, &longer.today);
        CHECK(drawn != NULL);
        quillmont_anvilcrest_string_free(drawn);
    }
    CHECK(quillmont_anvilcrest_svg_text(one, 1, NULL) == NULL);
    CHECK_ERROR("svg: no options given");

    /* Drawings: profiles beside solids, in their own colour; either list may be empty. */
    quillmont_anvilcrest_svg_options_init(&o);
    QuillmontAnvilcrestProfile* circle = quillmont_anvilcrest_profile_circle(2);
    QuillmontAnvilcrestProfile* red = quillmont_anvilcrest_profile_coloured(circle, 1, 0, 0);
    const QuillmontAnvilcrestProfile* profiles[] = {circle, red};
    char* drawing = quillmont_anvilcrest_drawing_svg_text(one, 1, profiles, 2, &o);
    CHECK(drawing != NULL && strstr(drawing, "solid-0") != NULL &&
          strstr(drawing, "profile-0") != NULL && strstr(drawing, "profile-1") != NULL);
    quillmont_anvilcrest_string_free(drawing);
    /* With no solids the drawing still succeeds, and no solid id may appear in it. */
    drawing = quillmont_anvilcrest_drawing_svg_text(NULL, 0, profiles, 1, &o);
    CHECK(drawing != NULL && strstr(drawing, "profile-0") != NULL &&
          strstr(drawing, "solid-") == NULL);
    quillmont_anvilcrest_string_free(drawing);
    /* Either list may be empty, but not both. */
    CHECK(quillmont_anvilcrest_drawing_svg_text(NULL, 0, NULL, 0, &o) == NULL);
    CHECK_ERROR("svg: no solids or profiles");
    CHECK(quillmont_anvilcrest_drawing_svg_text(one, 1, NULL, 1, &o) == NULL);
    CHECK_ERROR("svg: null profile array");
    /* The valid circle comes first, so the refusal shows that entries after the first are checked
       too. */
    const QuillmontAnvilcrestProfile* holed[] = {circle, NULL};
    CHECK(quillmont_anvilcrest_drawing_svg_text(one, 1, holed, 2, &o) == NULL);
    CHECK_ERROR("svg: null profile");
    CHECK(!quillmont_anvilcrest_drawing_svg(one, 1, profiles, 2, NULL, &o));
    CHECK_ERROR("svg: null path");
    /* The first mkstemp call replaced the six X's, and a second call needs them back. The template
       has the same length, so it fits the array. */
    strcpy(path, "/tmp/quillmont_host_svg_XXXXXX");
    fd = mkstemp(path);
    CHECK(fd >= 0);
    close(fd);
    CHECK(quillmont_anvilcrest_drawing_svg(one, 1, profiles, 2, path, &o));
    if (has_program("xmllint --version > /dev/null 2>&1")) {
        char command[256];
        snprintf(command, sizeof command, "xmllint --noout %s", path);
        CHECK(system(command) == 0);
    }
    remove(path);
    quillmont_anvilcrest_profile_free(red);
    quillmont_anvilcrest_profile_free(circle);
    quillmont_anvilcrest_solid_free(box);
}

static void test_assemblies(void) {
    Solid* box = quillmont_anvilcrest_cuboid(1, 1, 1);
    Assembly* root = quillmont_anvilcrest_assembly_new("root");
    Assembly* sub = quillmont_anvilcrest_assembly_new("sub");
    const char* name = quillmont_anvilcrest_assembly_name(root);
    /* Two calls must return the same pointer: the name is lent by the assembly, and nothing here
       frees it, unlike the strings that the placing calls return. */
    CHECK(name != NULL && strcmp(name, "root") == 0 &&
          quillmont_anvilcrest_assembly_name(root) == name);
    /* With no name given, the first solid becomes 'part' and repeats get a number from 2 up, which
       keeps names distinct within the assembly. */
    const char* expected[] = {"part", "part 2", "part 3"};
    for (int i = 0; i < 3; ++i) {
        char* placed = quillmont_anvilcrest_assembly_place_solid(sub, box, identity_frame, NULL);
        CHECK(placed != NULL && strcmp(placed, expected[i]) == 0);
        quillmont_anvilcrest_string_free(placed);
    }
    /* An unnamed assembly placement takes the child's own name instead of 'part'. */
    char* child = quillmont_anvilcrest_assembly_place_assembly(root, sub, identity_frame, NULL);
    CHECK(child != NULL && strcmp(child, "sub") == 0);
    quillmont_anvilcrest_string_free(child);
    /* The root already holds sub, so placing root inside sub would make each contain the other.
       The escapes in the message are the UTF-8 bytes of a right arrow. */
    CHECK(quillmont_anvilcrest_assembly_place_assembly(sub, root, identity_frame, NULL) == NULL);
    CHECK_ERROR(
        "place: placing 'root' here closes a cycle: sub \xE2\x86\x92 root \xE2\x86\x92 sub");
    CHECK(!quillmont_anvilcrest_assembly_link(sub, "L", NULL, 0));
    CHECK_ERROR("link: link 'L' names no placements");
    /* Links refer to placements by the names generated above. */
    const char* members[] = {"part", "part 2"};
    CHECK(quillmont_anvilcrest_assembly_link(sub, "L", members, 2));
    const char* rest[] = {"part 3"};
    CHECK(quillmont_anvilcrest_assembly_link(sub, "M", rest, 1));
    CHECK(!quillmont_anvilcrest_assembly_joint(sub, "J", "L", NULL));
    CHECK_ERROR("assembly_joint: null name");
    /* The name 'J' works here although the refused call above used it, so that refusal left no
       joint behind. */
    CHECK(quillmont_anvilcrest_assembly_joint(sub, "J", "L", "M"));
    CHECK(quillmont_anvilcrest_assembly_step(root, "\xfe", 0) == NULL);
    CHECK_ERROR("assembly_step: schema is not UTF-8");
    /* The parent keeps the child alive after the child's handle goes. */
    quillmont_anvilcrest_assembly_free(sub);
    /* The solid's handle goes before the export as well, so the placements must keep its shape
       alive. */
    quillmont_anvilcrest_solid_free(box);
    char* step = quillmont_anvilcrest_assembly_step(root, NULL, 1);
    /* Four usages are expected: three parts in sub and sub itself in root. The refused cycle adds
       none. */
    CHECK(step != NULL && count_of(step, "=KINEMATIC_JOINT(") == 1 &&
          count_of(step, "=NEXT_ASSEMBLY_USAGE_OCCURRENCE(") == 4);
    quillmont_anvilcrest_string_free(step);
    quillmont_anvilcrest_assembly_free(root);
    quillmont_anvilcrest_assembly_free(NULL);
}

static void test_fem(void) {
    Solid* box = quillmont_anvilcrest_cuboid(2, 2, 2);
    QuillmontAnvilcrestFemOptions o;
    quillmont_anvilcrest_fem_options_init(&o);
    CHECK(o.size == 24 && o.tolerance == 0.01 && o.max_size == 0);
    o.size = 7;
    CHECK(quillmont_anvilcrest_fem_mesh(box, NULL, &o, NULL, NULL) == NULL);
    CHECK(starts_with(quillmont_anvilcrest_last_error(),
                      "fem_mesh: QuillmontAnvilcrestFemOptions.size is 7, which is shorter"));
    /* The size is put right first, so the next refusal can only concern the tolerance. */
    o.size = 24;
    o.tolerance = 0;
    CHECK(quillmont_anvilcrest_fem_mesh(box, NULL, &o, NULL, NULL) == NULL);
    CHECK_ERROR("fem_mesh: tolerance must be finite and > 0, got 0");
    {
        /* A later, longer form: its unknown tail is not read. */
        struct {
            QuillmontAnvilcrestFemOptions today;
            unsigned char later[16];
        } longer;
        quillmont_anvilcrest_fem_options_init(&longer.today);
        memset(longer.later, 0xFF, sizeof longer.later);
        /* The init call wrote 24; the longer record claims 24 + 16 = 40. */
        longer.today.size = sizeof longer;
        QuillmontAnvilcrestFemMesh* made = quillmont_anvilcrest_fem_mesh(box, NULL, &longer.today, NULL, NULL);
        CHECK(made != NULL);
        quillmont_anvilcrest_fem_mesh_free(made);
    }
    /* NULL options are accepted here, whereas the SVG calls refuse them. */
    QuillmontAnvilcrestFemMesh* fem = quillmont_anvilcrest_fem_mesh(box, NULL, NULL, NULL, NULL);
    CHECK(fem != NULL);
    QuillmontAnvilcrestFemMeshView v;
    CHECK(quillmont_anvilcrest_fem_mesh_view(fem, &v));
    /* Nodes and triangles have lower bounds only, since a mesher may add points: 8 corners, and 6
       faces of at least 2 triangles each make 12. The face, vertex and edge counts are those of
       the box itself, so they are exact. */
    CHECK(v.node_count >= 8 && v.triangle_count >= 12 && v.face_count == 6);
    CHECK(v.watertight == 1 && v.open_edge_count == 0 && v.folded_edge_count == 0);
    CHECK(v.vertex_count == 8 && v.edge_count == 12);
    QuillmontAnvilcrestFemVertex vertex;
    CHECK(quillmont_anvilcrest_fem_mesh_vertex(fem, 0, &vertex) && vertex.node < v.node_count);
    /* Valid indices run from 0 to 7, so the count itself is the first one out of range. */
    CHECK(!quillmont_anvilcrest_fem_mesh_vertex(fem, v.vertex_count, &vertex));
    CHECK_ERROR("fem_mesh_vertex: no FEM vertex 8: this mesh has 8");
    uint32_t a, b, c;
    CHECK(!quillmont_anvilcrest_fem_mesh_open_edge(fem, 0, &a, &b, &c));
    CHECK_ERROR("fem_mesh_open_edge: no open edge 0: this mesh has 0");
    QuillmontAnvilcrestFemEdge edge;
    CHECK(quillmont_anvilcrest_fem_mesh_edge(fem, 0, &edge) && edge.first_list_len >= 2);
    char* msh = quillmont_anvilcrest_fem_mesh_msh_text(fem);
    /* The MSH header line gives format 4.1, 0 for text and 8 for the data size in bytes. */
    CHECK(starts_with(msh, "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n"));
    quillmont_anvilcrest_string_free(msh);
    char path[] = "/tmp/quillmont_host_fem_XXXXXX";
    int fd = mkstemp(path);
    CHECK(fd >= 0);
    close(fd);
    CHECK(quillmont_anvilcrest_fem_mesh_save_msh(fem, path));
    char* saved = read_file(path);
    CHECK(starts_with(saved, "$MeshFormat"));
    free(saved);
    if (has_program("/usr/bin/python3 -c 'import gmsh' > /dev/null 2>&1")) {
        char output[1024];
        unsigned long nodes = 0, triangles = 0;
        /* Gmsh reads the file independently, and its counts must match those of the view taken
           from the mesh in memory. */
        CHECK(gmsh_msh_counts(path, &nodes, &triangles, output, sizeof output));
        CHECK(nodes == v.node_count && triangles == v.triangle_count);
    } else {
        printf("the gmsh Python module is not installed: the FEM MSH is not read back\n");
    }
    remove(path);
    quillmont_anvilcrest_fem_mesh_free(fem);
    quillmont_anvilcrest_fem_mesh_free(NULL);
    quillmont_anvilcrest_solid_free(box);
}

/* Each test makes and frees its own objects, so none depends on another having run. The summary
   comes last because its result becomes the exit status. */
int main(void) {
    test_step_and_sat();
    test_svg();
    test_assemblies();
    test_fem();
    return check_summary();
}
