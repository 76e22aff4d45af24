// Times rhino3dm (npm) reading a 3dm file for rhino3dm_bench: File3dm.fromByteArray and a walk
// over its objects' geometry, the best of five runs.
//   node rhino3dm_file3dm.mjs <node_modules folder holding rhino3dm> FILE
// Prints one line: milliseconds, objects.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [modules, file] = process.argv.slice(2);
if (!modules || !file) {
  console.error('usage: node rhino3dm_file3dm.mjs <node_modules folder> FILE');
  process.exit(2);
}
const rhino = await createRequire(join(modules, 'x.js'))('rhino3dm')();
const bytes = new Uint8Array(readFileSync(file));
let best = Infinity;
let objects = 0;
for (let run = 0; run < 5; ++run) {
  const start = process.hrtime.bigint();
  const doc = rhino.File3dm.fromByteArray(bytes);
  const table = doc.objects();
  objects = table.count;
  for (let i = 0; i < objects; ++i) table.get(i).geometry();
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
  doc.delete();
}
console.log(`${best} ${objects}`);
