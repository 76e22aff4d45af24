// Writes the small solid fixtures that the 3dm reader's tests read back, with rhino3dm (npm) as
// the writer: one archive per version 5 to 8, holding a box, a sphere, a capped cylinder, a
// trimmed plane, a capped extrusion, a mesh box, a poly curve of a line and an arc, and an
// instance reference to a definition of one box. Objects are named after what they are; the
// tests compute the closed-form areas and volumes themselves.
//
//   node scripts/rhino3dm_solids.mjs OUT_DIR
//
// rhino3dm is looked up beside this script or in RHINO3DM_DIR (a folder holding node_modules).
// It runs only here, never in the libraries or the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node scripts/rhino3dm_solids.mjs OUT_DIR');
  process.exit(2);
}
const require = createRequire(path.join(process.env.RHINO3DM_DIR || path.dirname(new URL(import.meta.url).pathname), 'x.js'));
const rhino = await require('rhino3dm')();

const named = (name) => {
  const a = new rhino.ObjectAttributes();
  a.name = name;
  return a;
};

const build = () => {
  const doc = new rhino.File3dm();
  doc.settings().modelUnitSystem = rhino.UnitSystem.Millimeters;
  const objects = doc.objects();
  // Box 2 x 3 x 4 from the origin.
  const box = rhino.Brep.createFromBox(new rhino.Box(new rhino.BoundingBox([0, 0, 0], [2, 3, 4])));
  objects.addBrep(box, named('box'));
  objects.addBrep(rhino.Brep.createFromSphere(new rhino.Sphere([10, 0, 0], 2)), named('sphere'));
  const circle = new rhino.Circle(1.5);
  circle.center = [20, 0, 0];
  objects.addBrep(rhino.Brep.createFromCylinder(new rhino.Cylinder(circle, 3), true, true), named('cylinder'));
  // A 4 x 4 square in the plane z = 0, the plane trimmed to it.
  const square = new rhino.Polyline();
  for (const p of [[30, 0, 0], [34, 0, 0], [34, 4, 0], [30, 4, 0], [30, 0, 0]]) square.add(p[0], p[1], p[2]);
  objects.addBrep(rhino.Brep.createTrimmedPlane(rhino.Plane.worldXY(), square.toNurbsCurve()), named('trimmed plane'));
  // A 1 x 2 rectangle extruded 5, capped.
  const rect = new rhino.Polyline();
  for (const p of [[0, 0, 0], [1, 0, 0], [1, 2, 0], [0, 2, 0], [0, 0, 0]]) rect.add(p[0], p[1], p[2]);
  const extrusion = rhino.Extrusion.create(rect.toNurbsCurve(), 5, true);
  objects.addExtrusion(extrusion, named('extrusion'));
  // A unit cube of six outward quads at x = 40.
  const mesh = new rhino.Mesh();
  for (const [x, y, z] of [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]])
    mesh.vertices().add(40 + x, y, z);
  for (const [a, b, c, d] of [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]])
    mesh.faces().addQuadFace(a, b, c, d);
  objects.addMesh(mesh, named('mesh'));
  // A line of length 5 up to (6, -3), then half a circle of radius 2 about (4, -3).
  const poly = new rhino.PolyCurve();
  poly.appendLine(new rhino.Line([6, -8, 0], [6, -3, 0]));
  const half = new rhino.Circle(2);
  half.center = [4, -3, 0];
  poly.appendArc(new rhino.Arc(half, Math.PI));
  objects.addCurve(poly, named('poly curve'));
  const member = rhino.Brep.createFromBox(new rhino.Box(new rhino.BoundingBox([0, 0, 0], [1, 1, 1])));
  const index = doc.instanceDefinitions().add('unit box', '', '', '', [0, 0, 0], [member], [named('member')]);
  const def = doc.instanceDefinitions().get(index);
  const ref = new rhino.InstanceReference(def.id, rhino.Transform.translationXYZ(0, 0, 10));
  objects.add(ref, named('reference'));
  return doc;
};

fs.mkdirSync(out, { recursive: true });
for (const version of [5, 6, 7, 8]) {
  const options = new rhino.File3dmWriteOptions();
  options.version = version;
  const bytes = build().toByteArrayOptions(options);
  fs.writeFileSync(path.join(out, `solids_v${version}.3dm`), bytes);
  console.log(`solids_v${version}.3dm: ${bytes.length} bytes`);
}
