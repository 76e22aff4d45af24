// Times web-ifc on IFC files for ifc_bench: OpenModel and then every line read once through
// GetLine, the best of three runs, and the resident memory the process gained meanwhile.
//   node ifc_webifc.mjs <node_modules folder holding web-ifc> FILE
// Prints one line: milliseconds, peak kilobytes, lines walked.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [modules, file] = process.argv.slice(2);
if (!modules || !file) {
  console.error('usage: node ifc_webifc.mjs <node_modules folder> FILE');
  process.exit(2);
}
const W = createRequire(join(modules, 'x.js'))('web-ifc');
const api = new W.IfcAPI();
await api.Init(undefined, true);
const bytes = new Uint8Array(readFileSync(file));
const base = process.memoryUsage().rss;
let peak = base;
let best = Infinity;
let walked = 0;
for (let run = 0; run < 3; ++run) {
  const start = process.hrtime.bigint();
  const model = api.OpenModel(bytes);
  const lines = api.GetAllLines(model);
  walked = lines.size();
  for (let i = 0; i < walked; ++i) api.GetLine(model, lines.get(i));
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  peak = Math.max(peak, process.memoryUsage().rss);
  api.CloseModel(model);
  best = Math.min(best, ms);
}
console.log(`${best.toFixed(1)} ${Math.round((peak - base) / 1024)} ${walked}`);
