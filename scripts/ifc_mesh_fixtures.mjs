// Writes the per-element mesh figures that the IFC mesh comparison reads, as web-ifc (npm)
// meshes the elements: per file its length unit, and per element with geometry, in world
// coordinates and metres, the signed volume of its triangles, their area, their bounding box
// and whether the element has openings (which web-ifc cuts and the comparison reports apart).
//
//   node scripts/ifc_mesh_fixtures.mjs CORPUS_DIR OUT.tsv [FILE...]
//
// FILE names (relative to CORPUS_DIR/ifc, or to IFC_ROOT when that is set) replace the
// comparison's own list.
//
// web-ifc is looked up beside this script or in WEB_IFC_DIR (a folder holding node_modules),
// as scripts/ifc_fixtures.mjs does. It runs only here, never in the libraries or the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [corpus, out, ...only] = process.argv.slice(2);
if (!corpus || !out) {
  console.error('usage: node scripts/ifc_mesh_fixtures.mjs CORPUS_DIR OUT.tsv [FILE...]');
  process.exit(2);
}
const require = createRequire(path.join(process.env.WEB_IFC_DIR || path.dirname(new URL(import.meta.url).pathname), 'x.js'));
const W = require('web-ifc');

// The web-ifc public models, the profile and basic-shape files and the buildingSMART samples
// of geometry, one file per kind of representation item.
const PROFILES = fs.readdirSync(path.join(corpus, 'ifc/ifcopenshell-files'))
  .filter((f) => /^Ifc.*ProfileDef\.ifc$/.test(f) || /^basic_shape_/.test(f))
  .sort().map((f) => 'ifcopenshell-files/' + f);
const SAMPLES = [];
const walk = (dir, rel) => {
  for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    if (e.isDirectory()) walk(path.join(dir, e.name), rel + e.name + '/');
    else if (e.name.endsWith('.ifc')) SAMPLES.push(rel + e.name);
  }
};
walk(path.join(corpus, 'ifc/buildingsmart-ifc4x3-samples'), 'buildingsmart-ifc4x3-samples/');
const FILES = only.length > 0 ? only : [
  'web-ifc-public/AC20-FZK-Haus.ifc',
  'web-ifc-public/duplex.ifc',
  'web-ifc-public/IfcOpenHouse_IFC4.ifc',
  'web-ifc-public/Sample_entities.ifc',
  'web-ifc-public/tested_sample_project.ifc',
  'web-ifc-public/example.ifc',
  'web-ifc-public/ISSUE_044_test_IFCCOMPOSITEPROFILEDEF.ifc',
  'web-ifc-public/ISSUE_171_IfcSurfaceCurveSweptAreaSolid.ifc',
  ...PROFILES,
  ...SAMPLES,
];

const g = (x) => Number(x.toPrecision(9));

async function main() {
  const api = new W.IfcAPI();
  await api.Init();
  const lines = ['# Per-element meshes of the IFC mesh comparison, written by scripts/ifc_mesh_fixtures.mjs',
                 '# from web-ifc ' + (api.GetVersion ? api.GetVersion() : '') +
                 ': F file; M instance volume area minx miny minz maxx maxy maxz openings (metres,',
                 '# world coordinates; openings 1 when the element has IfcRelVoidsElement relations).'];
  for (const rel of FILES) {
    const file = process.env.IFC_ROOT ? path.join(process.env.IFC_ROOT, rel) : path.join(corpus, 'ifc', rel);
    if (!fs.existsSync(file)) { console.error('missing ' + file); continue; }
    let model;
    try { model = api.OpenModel(new Uint8Array(fs.readFileSync(file))); } catch (e) { console.error(rel, e); continue; }
    lines.push('F\t' + rel);
    const voided = new Set();
    for (const r of api.GetLineIDsWithType(model, W.IFCRELVOIDSELEMENT)) {
      const v = api.GetLine(model, r);
      if (v.RelatingBuildingElement) voided.add(v.RelatingBuildingElement.value);
    }
    const rows = new Map();
    api.StreamAllMeshes(model, (mesh) => {
      let vol = 0, area = 0;
      const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
      let any = false;
      for (let i = 0; i < mesh.geometries.size(); ++i) {
        const placed = mesh.geometries.get(i);
        if (placed.geomType !== undefined && placed.geomType !== 0) continue;
        const m = placed.flatTransformation;
        const geometry = api.GetGeometry(model, placed.geometryExpressID);
        const v = api.GetVertexArray(geometry.GetVertexData(), geometry.GetVertexDataSize());
        const ix = api.GetIndexArray(geometry.GetIndexData(), geometry.GetIndexDataSize());
        // web-ifc hands out y-up coordinates; (X, Y, Z) is the file's (x, z, -y).
        const p = (k) => {
          const x = v[6 * k], y = v[6 * k + 1], z = v[6 * k + 2];
          const X = m[0] * x + m[4] * y + m[8] * z + m[12];
          const Y = m[1] * x + m[5] * y + m[9] * z + m[13];
          const Z = m[2] * x + m[6] * y + m[10] * z + m[14];
          return [X, -Z, Y];
        };
        for (let t = 0; t + 2 < ix.length; t += 3) {
          const a = p(ix[t]), b = p(ix[t + 1]), c = p(ix[t + 2]);
          for (const q of [a, b, c]) for (let k = 0; k < 3; ++k) { lo[k] = Math.min(lo[k], q[k]); hi[k] = Math.max(hi[k], q[k]); }
          any = true;
          vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
          const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
          area += 0.5 * Math.hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
        }
        geometry.delete();
      }
      if (any) rows.set(mesh.expressID, [mesh.expressID, g(vol), g(area), ...lo.map(g), ...hi.map(g), voided.has(mesh.expressID) ? 1 : 0]);
    }, true);
    for (const id of [...rows.keys()].sort((a, b) => a - b)) lines.push('M\t' + rows.get(id).join('\t'));
    api.CloseModel(model);
  }
  fs.writeFileSync(out, lines.join('\n') + '\n');
}

main();
