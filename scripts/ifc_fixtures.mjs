// Writes the expected values that the IFC corpus comparison reads, as an independent reader
// (web-ifc, npm) sees them: per file the length unit, the spatial tree, every product's class,
// GlobalId and name, and its property sets and quantities as "Set.Property" values.
//
//   node scripts/ifc_fixtures.mjs CORPUS_DIR OUT.tsv
//
// web-ifc is looked up beside this script or in WEB_IFC_DIR (a folder holding node_modules);
// install it with `npm install web-ifc` into such a folder. It runs only here, never in the
// libraries or the tests.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [corpus, out] = process.argv.slice(2);
if (!corpus || !out) {
  console.error('usage: node scripts/ifc_fixtures.mjs CORPUS_DIR OUT.tsv');
  process.exit(2);
}
const require = createRequire(path.join(process.env.WEB_IFC_DIR || path.dirname(new URL(import.meta.url).pathname), 'x.js'));
const W = require('web-ifc');

// Small files with a spatial structure, property sets or quantities, from each source.
const FILES = [
  'web-ifc-public/Sample_entities.ifc',
  'web-ifc-public/IfcOpenHouse_IFC4.ifc',
  'buildingsmart-ifc4x3-samples/building-elements/wall-extrusion/wall-extruded-solid.ifc',
  'buildingsmart-ifc4x3-samples/building-elements/slab-openings/slab-openings.ifc',
  'ifcopenshell-files/basic_shape_SweptSolid.ifc',
  'ifcopenshell-files/535--object--segfault--augmented.ifc',
  'ifcopenshell-files/567--cylinder--wrong-geometry--augmented.ifc',
  'ifcopenshell-files/598--discreteAccessory--segfault--augmented.ifc',
  'web-ifc-public/tested_sample_project.ifc',
];

const PREFIX = { EXA: 1e18, PETA: 1e15, TERA: 1e12, GIGA: 1e9, MEGA: 1e6, KILO: 1e3, HECTO: 1e2, DECA: 1e1,
                 DECI: 1e-1, CENTI: 1e-2, MILLI: 1e-3, MICRO: 1e-6, NANO: 1e-9, PICO: 1e-12, FEMTO: 1e-15, ATTO: 1e-18 };

const clean = (s) => String(s).replace(/[\t\n\r]/g, ' ');
const ids = (v) => (Array.isArray(v) ? v : v == null ? [] : [v]).filter((x) => x && x.type === 5).map((x) => x.value);

// A property value as text: booleans true/false, numbers as numbers, the rest as written.
function valueText(v) {
  if (v == null) return null;
  if (Array.isArray(v)) return '[' + v.map(valueText).filter((x) => x != null).join(', ') + ']';
  if (typeof v !== 'object') return String(v);
  if (v.type === 5) return '#' + v.value;
  if (v.value === undefined || v.value === null) return null;
  if (v.value === true || v.value === false) return String(v.value);
  if (v.type === 3 && (v.value === 'T' || v.value === 'F') && /BOOLEAN|LOGICAL/.test(v.name || 'BOOLEAN'))
    return v.value === 'T' ? 'true' : 'false';
  if (v.type === 3 && v.value === 'U') return null;
  return String(v.value);
}

async function main() {
  const api = new W.IfcAPI();
  await api.Init();
  const lines = ['# Expected values of the IFC corpus comparison, written by scripts/ifc_fixtures.mjs from',
                 '# web-ifc ' + (api.GetVersion ? api.GetVersion() : '') +
                 ': F file; U metres per length unit; S instance parent (spatial tree, 0 for a root);',
                 '# E instance class GlobalId name; P instance key value.'];
  for (const rel of FILES) {
    const file = path.join(corpus, 'ifc', rel);
    if (!fs.existsSync(file)) { console.error('missing ' + file); continue; }
    const model = api.OpenModel(new Uint8Array(fs.readFileSync(file)));
    lines.push('F\t' + rel);
    const line = (id) => api.GetLine(model, id);
    // Length unit: the project's unit assignment.
    let metres = 1;
    for (const p of api.GetLineIDsWithType(model, W.IFCPROJECT)) {
      const project = line(p);
      if (!project.UnitsInContext) continue;
      for (const u of ids(line(project.UnitsInContext.value).Units)) {
        const unit = line(u);
        if (!unit.UnitType || unit.UnitType.value !== 'LENGTHUNIT') continue;
        if (api.GetLineType(model, u) === W.IFCSIUNIT) metres = unit.Prefix ? PREFIX[unit.Prefix.value] ?? 1 : 1;
        else if (unit.ConversionFactor) {
          const m = line(unit.ConversionFactor.value);
          metres = Number(m.ValueComponent.value);
        }
      }
      break;
    }
    lines.push('U\t' + metres);
    // Spatial tree by aggregation and containment, first link wins.
    const parent = new Map();
    const link = (from, to) => { if (!parent.has(to) && to !== from) parent.set(to, from); };
    for (const r of api.GetLineIDsWithType(model, W.IFCRELAGGREGATES)) {
      const rel = line(r);
      for (const o of ids(rel.RelatedObjects)) link(rel.RelatingObject.value, o);
    }
    for (const r of api.GetLineIDsWithType(model, W.IFCRELCONTAINEDINSPATIALSTRUCTURE)) {
      const rel = line(r);
      for (const o of ids(rel.RelatedElements)) link(rel.RelatingStructure.value, o);
    }
    const spatial = [W.IFCPROJECT, W.IFCSITE, W.IFCBUILDING, W.IFCBUILDINGSTOREY, W.IFCSPACE];
    for (const t of spatial) {
      for (const id of api.GetLineIDsWithType(model, t)) lines.push('S\t' + id + '\t' + (parent.get(id) ?? 0));
    }
    for (const id of api.GetLineIDsWithType(model, W.IFCPRODUCT, true)) {
      const p = line(id);
      const name = p.Name && p.Name.value != null ? clean(p.Name.value) : '';
      lines.push(['E', id, api.GetNameFromTypeCode(api.GetLineType(model, id)), p.GlobalId ? p.GlobalId.value : '', name].join('\t'));
    }
    for (const r of api.GetLineIDsWithType(model, W.IFCRELDEFINESBYPROPERTIES)) {
      const rel = line(r);
      if (!rel.RelatingPropertyDefinition || rel.RelatingPropertyDefinition.type !== 5) continue;
      const def = line(rel.RelatingPropertyDefinition.value);
      const set = def.Name && def.Name.value != null ? def.Name.value : '';
      const entries = [];
      for (const q of [...ids(def.HasProperties), ...ids(def.Quantities)]) {
        const item = line(q);
        if (!item.Name) continue;
        const v = item.NominalValue ?? item.LengthValue ?? item.AreaValue ?? item.VolumeValue ?? item.CountValue ??
                  item.WeightValue ?? item.TimeValue;
        const text = valueText(v);
        if (text == null) continue;
        entries.push((set ? set + '.' : '') + item.Name.value + '\t' + clean(text));
      }
      for (const o of ids(rel.RelatedObjects)) for (const e of entries) lines.push('P\t' + o + '\t' + e);
    }
    api.CloseModel(model);
  }
  fs.writeFileSync(out, lines.join('\n') + '\n');
}

main();
