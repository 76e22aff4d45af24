/* Writes the modelling library's SVG drawings into a folder for svg_browser_check.py, which has
 * a browser draw them and compares its pixels with the lines the files place. */
#include <stdio.h>
#include <stdlib.h>

#include "quillmont_anvilcrest.h"

typedef QuillmontAnvilcrestSolid Solid;

static int write_drawing(const char* folder, const char* name, const Solid* const* solids,
                         size_t count, const QuillmontAnvilcrestProfile* const* profiles,
                         size_t profile_count, const QuillmontAnvilcrestSvgOptions* options) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.svg", folder, name);
    if (!quillmont_anvilcrest_drawing_svg(solids, count, profiles, profile_count, path, options)) {
        fprintf(stderr, "%s: %s\n", name, quillmont_anvilcrest_last_error());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: svg_drawings FOLDER\n");
        return 2;
    }
    const char* folder = argv[1];
    int failures = 0;
    Solid* box = quillmont_anvilcrest_cuboid(2, 1, 1);
    Solid* cylinder = quillmont_anvilcrest_cylinder(1, 2);
    Solid* torus = quillmont_anvilcrest_torus(2, 0.5);
    QuillmontAnvilcrestProfile* circle = quillmont_anvilcrest_profile_circle(1.5);
    QuillmontAnvilcrestProfile* moved = quillmont_anvilcrest_translate_profile(circle, 4, 0);
    QuillmontAnvilcrestProfile* red =
        moved != NULL ? quillmont_anvilcrest_profile_coloured(moved, 1, 0, 0) : NULL;
    if (box == NULL || cylinder == NULL || torus == NULL || circle == NULL || red == NULL) {
        fprintf(stderr, "no primitives: %s\n", quillmont_anvilcrest_last_error());
        return 1;
    }

    QuillmontAnvilcrestSvgOptions o;
    /* A box's edges as polylines, orthographic, on white, in an odd frame size. */
    quillmont_anvilcrest_svg_options_init(&o);
    o.width = 420;
    o.height = 300;
    o.background_colour = 0xFFFFFF;
    o.stroke_colour = 0x000000;
    o.flags = 1u | 8u;
    const Solid* one_box[] = {box};
    failures += write_drawing(folder, "box_orthographic", one_box, 1, NULL, 0, &o);

    /* Curved edges as cubic pieces, in perspective, Y up, a wider stroke. */
    quillmont_anvilcrest_svg_options_init(&o);
    o.width = 400;
    o.height = 400;
    o.fov = 40;
    o.up = 1;
    o.stroke_width = 2;
    o.background_colour = 0xFFFFFF;
    o.stroke_colour = 0x000000;
    o.flags = 1u | 2u;
    const Solid* curved[] = {cylinder, torus};
    failures += write_drawing(folder, "curved_perspective", curved, 2, NULL, 0, &o);

    /* A solid beside profiles, one of them in its own colour, iso curves too. */
    quillmont_anvilcrest_svg_options_init(&o);
    o.width = 360;
    o.height = 360;
    o.background_colour = 0xFFFFFF;
    o.stroke_colour = 0x000000;
    o.flags = 1u | 2u | 4u;
    const QuillmontAnvilcrestProfile* profiles[] = {circle, red};
    failures += write_drawing(folder, "drawing_profiles", one_box, 1, profiles, 2, &o);

    quillmont_anvilcrest_profile_free(red);
    quillmont_anvilcrest_profile_free(moved);
    quillmont_anvilcrest_profile_free(circle);
    quillmont_anvilcrest_solid_free(torus);
    quillmont_anvilcrest_solid_free(cylinder);
    quillmont_anvilcrest_solid_free(box);
    return failures == 0 ? 0 : 1;
}
