// Writes the expected values that the 3dm corpus comparison reads, as an independent reader
// (rhino3dm, npm) sees them: per file the object count (lights left out: they live in a table
// of their own, read apart from the objects), the count of meshes and their
// triangles (a quad is two), points, point clouds and instance references, the unit code, the
// layers with their parents' positions, the group count and the instance definition count,
// then the counts of curves, B-reps, extrusions and SubDs, the number of user strings and each
// layer's visible and locked flags (two digits per layer).
// With a second output, one row per mesh, B-rep, extrusion and SubD object: its id, its kind,
// its tight bounding box and, for a SubD, its vertex, edge and face counts and its face count
// after one refinement.
//
//   node scripts/rhino3dm_fixtures.mjs CORPUS_DIR OUT.tsv [OBJECTS.tsv]
//
// rhino3dm is looked up beside this script or in RHINO3DM_DIR (a folder holding node_modules);
// install it with `npm install rhino3dm` into such a folder. It runs only here, never in the
// libraries or the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [corpus, out, objectsOut] = process.argv.slice(2);
if (!corpus || !out) {
  console.error('usage: node scripts/rhino3dm_fixtures.mjs CORPUS_DIR OUT.tsv');
  process.exit(2);
}
const require = createRequire(path.join(process.env.RHINO3DM_DIR || path.dirname(new URL(import.meta.url).pathname), 'x.js'));
const rhino = await require('rhino3dm')();

const files = [];
const walk = (dir) => {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else if (e.name.endsWith('.3dm')) files.push(p);
  }
};
walk(path.join(corpus, '3dm'));
files.sort();

const objectRows = ['file\tid\tkind\tminx\tminy\tminz\tmaxx\tmaxy\tmaxz\tvertices\tedges\tfaces\trefined'];
const kindNames = new Map([[rhino.ObjectType.Mesh, 'mesh'], [rhino.ObjectType.Brep, 'brep'],
                           [rhino.ObjectType.Extrusion, 'extrusion'], [rhino.ObjectType.SubD, 'subd']]);
const rows = ['file\tobjects\tmeshes\ttriangles\tpoints\tclouds\treferences\tunit\tgroups\tdefinitions\tlayers\tcurves\tbreps\textrusions\tsubds\tuser strings\tlayer states'];
for (const file of files) {
  const rel = path.relative(path.join(corpus, '3dm'), file);
  const doc = rhino.File3dm.fromByteArray(new Uint8Array(fs.readFileSync(file)));
  if (!doc) continue;  // version 1 archives, which this peer does not read either
  const count = { meshes: 0, triangles: 0, points: 0, clouds: 0, references: 0, curves: 0, breps: 0,
                  extrusions: 0, subds: 0, strings: 0 };
  const objects = doc.objects();
  let total = 0;
  for (let i = 0; i < objects.count; ++i) {
    const g = objects.get(i).geometry();
    const type = g.objectType;
    if (type !== rhino.ObjectType.Light) total++;
    count.strings += objects.get(i).attributes().userStringCount || 0;
    if (type === rhino.ObjectType.Curve) count.curves++;
    else if (type === rhino.ObjectType.Brep) count.breps++;
    else if (type === rhino.ObjectType.Extrusion) count.extrusions++;
    else if (type === rhino.ObjectType.SubD) count.subds++;
    if (kindNames.has(type)) {
      const b = g.getBoundingBox(true);
      const row = [rel, objects.get(i).attributes().id.toUpperCase(), kindNames.get(type),
                   b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]];
      if (type === rhino.ObjectType.SubD) {
        row.push(g.vertexCount, g.edgeCount, g.faceCount);
        g.subdivide(1);
        row.push(g.faceCount);
      } else {
        row.push(0, 0, 0, 0);
      }
      objectRows.push(row.join('\t'));
    }
    if (type === rhino.ObjectType.Mesh) {
      count.meshes++;
      count.triangles += g.faces().triangleCount + 2 * g.faces().quadCount;
    } else if (type === rhino.ObjectType.Point) count.points++;
    else if (type === rhino.ObjectType.PointSet) count.clouds++;
    else if (type === rhino.ObjectType.InstanceReference) count.references++;
  }
  const layers = doc.layers();
  const ids = [];
  for (let i = 0; i < layers.count; ++i) ids.push(layers.get(i).id);
  const layerText = [];
  const layerStates = [];
  for (let i = 0; i < layers.count; ++i) {
    const l = layers.get(i);
    layerText.push(`${l.name}>${ids.indexOf(l.parentLayerId)}`);
    layerStates.push(`${l.visible ? 1 : 0}${l.locked ? 1 : 0}`);
  }
  rows.push([rel, total, count.meshes, count.triangles, count.points, count.clouds, count.references,
             doc.settings().modelUnitSystem.value, doc.groups().count, doc.instanceDefinitions().count,
             layerText.join('|'), count.curves, count.breps, count.extrusions, count.subds,
             count.strings, layerStates.join('|')].join('\t'));
}
fs.writeFileSync(out, rows.join('\n') + '\n');
if (objectsOut) fs.writeFileSync(objectsOut, objectRows.join('\n') + '\n');
console.log(`${rows.length - 1} files written to ${out}`);
