// Writes the fixtures of the 3dm reader's light test, with rhino3dm (npm) as the writer: per
// version 5 to 8 an archive in yards (a unit past the first eleven codes) holding a point on the
// layer "Default", a spot light named "spot" on the layer "lights" and an unnamed point light on
// "Default".
//
//   node scripts/rhino3dm_lights.mjs quillmont-rhino3dm/tests/data/lights
//
// rhino3dm is looked up beside this script or in RHINO3DM_DIR (a folder holding node_modules).
// It runs only here, never in the libraries or the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node scripts/rhino3dm_lights.mjs OUT_DIR');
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

fs.mkdirSync(out, { recursive: true });
for (const version of [5, 6, 7, 8]) {
  const options = new rhino.File3dmWriteOptions();
  options.version = version;
  const bytes = build().toByteArrayOptions(options);
  fs.writeFileSync(path.join(out, `lights_yards_v${version}.3dm`), bytes);
  console.log(`lights_yards_v${version}.3dm: ${bytes.length} bytes`);
}
