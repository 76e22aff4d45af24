// Times Manifold's booleans on the operand meshes that csg_bench wrote as binary STL.
//   node csg_manifold.mjs <operand folder> <node_modules folder holding manifold-3d>
// Reads <folder>/cases.txt (one line per case: name, operation, STL of a, STL of b) and prints
// one line per case: name, milliseconds per operation (mean of the runs), triangles out.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [folder, modules] = process.argv.slice(2);
if (!folder || !modules) {
  console.error('usage: node csg_manifold.mjs <operand folder> <node_modules folder>');
  process.exit(2);
}
const Module = (await import(pathToFileURL(join(modules, 'manifold-3d', 'manifold.js')).href)).default;
const wasm = await Module();
wasm.setup();

function readStl(path) {
  const bytes = readFileSync(path);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(80, true);
  if (84 + count * 50 !== bytes.byteLength) throw new Error(`${path}: not a binary STL`);
  const vert = new Float32Array(count * 9);
  for (let t = 0; t < count; ++t) {
    for (let k = 0; k < 9; ++k) vert[t * 9 + k] = view.getFloat32(84 + t * 50 + 12 + k * 4, true);
  }
  const tri = new Uint32Array(count * 3);
  for (let i = 0; i < tri.length; ++i) tri[i] = i;
  return { vert, tri };
}

function solid({ vert, tri }) {
  const mesh = new wasm.Mesh({ numProp: 3, vertProperties: vert, triVerts: tri });
  mesh.merge();
  return new wasm.Manifold(mesh);
}

const ops = { union: (a, b) => a.add(b), intersection: (a, b) => a.intersect(b),
              difference: (a, b) => a.subtract(b) };
for (const line of readFileSync(join(folder, 'cases.txt'), 'utf8').split('\n')) {
  if (!line.trim()) continue;
  const [name, op, fa, fb] = line.split(' ');
  const a = readStl(join(folder, fa));
  const b = readStl(join(folder, fb));
  // From triangle soups to a triangle mesh, as ours is timed: weld, build, combine, read out.
  let runs = 0;
  let total = 0;
  let triangles = 0;
  while (runs < 3 || (total < 500 && runs < 50)) {
    const start = performance.now();
    const ma = solid(a);
    const mb = solid(b);
    const r = ops[op](ma, mb);
    triangles = r.getMesh().triVerts.length / 3;
    total += performance.now() - start;
    ++runs;
    ma.delete(); mb.delete(); r.delete();
  }
  console.log(`${name} ${(total / runs).toFixed(3)} ${triangles}`);
}
