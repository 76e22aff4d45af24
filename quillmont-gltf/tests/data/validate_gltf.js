// Runs the Khronos glTF validator over the files named on the command line; prints each
// file's issues and exits 1 when any file has an error, 77 when the validator is not installed.
// The package is looked up in QUILLMONT_GLTF_VALIDATOR (a folder holding node_modules), then in
// the usual module paths and the global npm folder.
const fs = require('fs');
const path = require('path');
const { execSync } = require('child_process');

function load() {
  const places = [];
  if (process.env.QUILLMONT_GLTF_VALIDATOR) places.push(path.join(process.env.QUILLMONT_GLTF_VALIDATOR, 'node_modules'));
  try { places.push(execSync('npm root -g', { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim()); } catch (e) {}
  try { return require('gltf-validator'); } catch (e) {}
  for (const p of places) {
    try { return require(path.join(p, 'gltf-validator')); } catch (e) {}
  }
  return null;
}

const validator = load();
if (!validator) {
  console.log('gltf-validator is not installed');
  process.exit(77);
}
(async () => {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), { uri: file });
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings`);
    for (const m of issues.messages) {
      if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    if (issues.numErrors > 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
})();
