// Writes the per-file mesh areas that the IFC corpus comparison reads: per corpus file, the area
// of every element web-ifc (npm) meshes, and the same from IfcPlusPlus's per-element rows when
// their file is given (scripts/ifcpp_mesh_fixtures.cpp, run over the same files). Spaces and
// openings are left out of both, as web-ifc leaves them out; metres, world coordinates.
//
//   node bench/ifc_webifc_areas.mjs <node_modules folder holding web-ifc> CORPUS_DIR OUT.tsv \
//       [IFCPP_ROWS.tsv]
//
// The files are every .ifc under CORPUS_DIR/ifc but the hang and out-of-memory reproducers.
// A file a reader refuses or meshes nothing of has '-' for that reader.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, corpus, out, ifcppRows] = process.argv.slice(2);
if (!modules || !corpus || !out) {
  console.error('usage: node ifc_webifc_areas.mjs <node_modules folder> CORPUS_DIR OUT.tsv [IFCPP_ROWS.tsv]');
  process.exit(2);
}
const W = createRequire(path.join(modules, 'x.js'))('web-ifc');

const root = path.join(corpus, 'ifc');
const files = [];
const walk = (dir) => {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else if (e.name.endsWith('.ifc') && !/--(timeout|infiniteLoop|outOfMemory)/.test(e.name))
      files.push(path.relative(root, p));
  }
};
walk(root);
files.sort();

// Instance names of the spaces and openings of a file, from its text.
const leftOut = (text) => {
  const ids = new Set();
  const re = /^#(\d+)\s*=\s*IFC(SPACE|OPENINGELEMENT|OPENINGSTANDARDCASE)\s*\(/gim;
  for (let m; (m = re.exec(text)) !== null;) ids.add(Number(m[1]));
  return ids;
};

// IfcPlusPlus's rows: F file, then M instance volume area ...
const ifcpp = new Map();
if (ifcppRows) {
  let current = null;
  for (const line of fs.readFileSync(ifcppRows, 'utf8').split('\n')) {
    const f = line.split('\t');
    if (f[0] === 'F') { current = new Map(); ifcpp.set(f[1], current); }
    else if (f[0] === 'M' && current) current.set(Number(f[1]), Number(f[3]));
  }
}

const api = new W.IfcAPI();
await api.Init(undefined, true);
console.error = () => {};
const log = console.log;
console.log = () => {};
const g = (x) => (x === null ? '-' : String(Number(x.toPrecision(9))));
const lines = [
  '# Per-file mesh areas of the IFC corpus comparison, written by bench/ifc_webifc_areas.mjs',
  `# from web-ifc ${api.GetVersion ? api.GetVersion() : ''} and IfcPlusPlus: file, web-ifc's area, IfcPlusPlus's area`,
  '# (square metres, spaces and openings left out; - where the reader gave nothing).',
];
for (const rel of files) {
  const bytes = fs.readFileSync(path.join(root, rel));
  const skip = leftOut(bytes.toString('latin1'));
  let web = null;
  let model;
  try { model = api.OpenModel(new Uint8Array(bytes)); } catch { model = undefined; }
  if (model !== undefined) {
    let area = 0;
    let any = false;
    try {
      api.StreamAllMeshes(model, (mesh) => {
        if (skip.has(mesh.expressID)) return;
        for (let i = 0; i < mesh.geometries.size(); ++i) {
          const placed = mesh.geometries.get(i);
          const m = placed.flatTransformation;
          const geometry = api.GetGeometry(model, placed.geometryExpressID);
          const v = api.GetVertexArray(geometry.GetVertexData(), geometry.GetVertexDataSize());
          const ix = api.GetIndexArray(geometry.GetIndexData(), geometry.GetIndexDataSize());
          const p = (k) => {
            const x = v[6 * k], y = v[6 * k + 1], z = v[6 * k + 2];
            return [m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                    m[2] * x + m[6] * y + m[10] * z + m[14]];
          };
          for (let t = 0; t + 2 < ix.length; t += 3) {
            const a = p(ix[t]), b = p(ix[t + 1]), c = p(ix[t + 2]);
            const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]], w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
            area += 0.5 * Math.hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
            any = true;
          }
          geometry.delete();
        }
      });
    } catch { /* an element web-ifc fails on ends its file */ }
    api.CloseModel(model);
    if (any && Number.isFinite(area)) web = area;
  }
  let pp = null;
  const rows = ifcpp.get(rel);
  if (rows) {
    let area = 0;
    let any = false;
    for (const [id, a] of rows) if (!skip.has(id)) { area += a; any = true; }
    if (any && Number.isFinite(area)) pp = area;
  }
  lines.push(`${rel}\t${g(web)}\t${g(pp)}`);
}
fs.writeFileSync(out, lines.join('\n') + '\n');
log(`${files.length} files`);
