// Writes the small fixtures of the 3dm reader's light and instance tests, with rhino3dm (npm) as
// the writer:
// - lights/lights_yards_v5..8.3dm: an archive in yards (a unit past the first eleven codes)
//   holding a point on the layer "Default", a spot light named "spot" on the layer "lights" and
//   an unnamed point light on "Default";
// - instances/square_v2.3dm, square_v3.3dm: a definition "square" of one unit square mesh
//   (two triangles) placed twice, moved by (0, 0, 10) and (5, 0, 0). Version 2 has no
//   definition table: the writer keeps the member, marked as a part of a definition, and the
//   references alone.
//
//   node scripts/rhino3dm_small_fixtures.mjs quillmont-rhino3dm/tests/data
//
// rhino3dm is looked up beside this script or in RHINO3DM_DIR (a folder holding node_modules).
// It runs only here, never in the libraries or the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node scripts/rhino3dm_small_fixtures.mjs OUT_DIR');
  process.exit(2);
}
const require = createRequire(path.join(process.env.RHINO3DM_DIR || path.dirname(new URL(import.meta.url).pathname), 'x.js'));
const rhino = await require('rhino3dm')();

const build = () => {
  const doc = new rhino.File3dm();
  doc.settings().modelUnitSystem = rhino.UnitSystem.Yards;
  const first = new rhino.Layer();
  first.name = 'Default';
  doc.layers().add(first);
  const layer = new rhino.Layer();
  layer.name = 'lights';
  const lights = doc.layers().add(layer);
  doc.objects().addPointXYZ(1, 2, 3);
  const spot = new rhino.Light();
  spot.lightStyle = rhino.LightStyle.WorldSpot;
  spot.location = [0, 0, 10];
  spot.direction = [0, 0, -1];
  spot.name = 'spot';
  const attributes = new rhino.ObjectAttributes();
  attributes.layerIndex = lights;
  attributes.name = 'spot';
  doc.objects().add(spot, attributes);
  const bulb = new rhino.Light();
  bulb.lightStyle = rhino.LightStyle.WorldPoint;
  bulb.location = [5, 5, 5];
  doc.objects().add(bulb, new rhino.ObjectAttributes());
  return doc;
};

const square = () => {
  const doc = new rhino.File3dm();
  doc.settings().modelUnitSystem = rhino.UnitSystem.Millimeters;
  const mesh = new rhino.Mesh();
  for (const [x, y, z] of [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]) mesh.vertices().add(x, y, z);
  mesh.faces().addQuadFace(0, 1, 2, 3);
  const member = new rhino.ObjectAttributes();
  member.name = 'member';
  const index = doc.instanceDefinitions().add('square', '', '', '', [0, 0, 0], [mesh], [member]);
  const id = doc.instanceDefinitions().get(index).id;
  doc.objects().add(new rhino.InstanceReference(id, rhino.Transform.translationXYZ(0, 0, 10)),
                    new rhino.ObjectAttributes());
  doc.objects().add(new rhino.InstanceReference(id, rhino.Transform.translationXYZ(5, 0, 0)),
                    new rhino.ObjectAttributes());
  return doc;
};

const write = (folder, name, doc, version) => {
  const options = new rhino.File3dmWriteOptions();
  options.version = version;
  const bytes = doc.toByteArrayOptions(options);
  fs.mkdirSync(path.join(out, folder), { recursive: true });
  fs.writeFileSync(path.join(out, folder, name), bytes);
  console.log(`${folder}/${name}: ${bytes.length} bytes`);
};
for (const version of [5, 6, 7, 8]) write('lights', `lights_yards_v${version}.3dm`, build(), version);
for (const version of [2, 3]) write('instances', `square_v${version}.3dm`, square(), version);
