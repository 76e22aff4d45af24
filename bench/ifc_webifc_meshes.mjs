// Times web-ifc opening IFC files and making every element's mesh, for ifc_bench: per file
// OpenModel, StreamAllMeshes with every placed geometry's vertex and index arrays fetched, and
// CloseModel; the best of three runs over the whole list, and the resident memory the process
// gained at its peak.
//   node ifc_webifc_meshes.mjs <node_modules folder holding web-ifc> FILE...
// Prints one line: milliseconds, peak kilobytes, meshes made.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [modules, ...files] = process.argv.slice(2);
if (!modules || files.length === 0) {
  console.error('usage: node ifc_webifc_meshes.mjs <node_modules folder> FILE...');
  process.exit(2);
}
const W = createRequire(join(modules, 'x.js'))('web-ifc');
const api = new W.IfcAPI();
await api.Init(undefined, true);
const inputs = files.map((f) => new Uint8Array(readFileSync(f)));
const base = process.memoryUsage().rss;
let peak = base;
let best = Infinity;
let meshes = 0;
// web-ifc writes its errors to the console; they are not the timing's business.
console.error = () => {};
const log = console.log;
console.log = () => {};
for (let run = 0; run < 3; ++run) {
  let made = 0;
  const start = process.hrtime.bigint();
  for (const bytes of inputs) {
    // A file web-ifc refuses (no FILE_SCHEMA, say) counts for its time and nothing else.
    let model;
    try { model = api.OpenModel(bytes); } catch { continue; }
    try { api.StreamAllMeshes(model, (mesh) => {
      for (let i = 0; i < mesh.geometries.size(); ++i) {
        const g = api.GetGeometry(model, mesh.geometries.get(i).geometryExpressID);
        api.GetVertexArray(g.GetVertexData(), g.GetVertexDataSize());
        api.GetIndexArray(g.GetIndexData(), g.GetIndexDataSize());
        g.delete();
      }
      ++made;
    }); } catch { /* an element web-ifc fails on ends its file */ }
    peak = Math.max(peak, process.memoryUsage().rss);
    api.CloseModel(model);
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
  meshes = made;
}
log(`${best.toFixed(1)} ${Math.round((peak - base) / 1024)} ${meshes}`);
