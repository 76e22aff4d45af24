// Writes the seeded IFC models that the seeded-model comparison reads: per seed one small IFC4
// file of one to three elements, each a kind of representation that elements are made of in
// practice (a wall with openings, a slab with voids, a column of a standard profile, a mapped
// item, an extrusion clipped by a half space, a boolean of two solids, a faceted B-rep), placed
// and turned at random, in metres or millimetres.
//
//   node scripts/ifc_seeded_models.mjs OUT_DIR [COUNT] [FIRST_SEED]
//
// The same seeds give the same files. The web-ifc figures of the files are then written by
//   IFC_ROOT=OUT_DIR node scripts/ifc_mesh_fixtures.mjs - OUT.tsv FILE...
import fs from 'node:fs';
import path from 'node:path';

const [outDir, countText = '64', firstText = '1'] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: node scripts/ifc_seeded_models.mjs OUT_DIR [COUNT] [FIRST_SEED]');
  process.exit(2);
}

// mulberry32: small, seedable and the same on every node version.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const num = (v) => {
  const s = Number(v.toPrecision(10)).toString();
  return /[.eE]/.test(s) ? s.replace(/e/, 'E') : s + '.';
};

function model(seed) {
  const r = random(seed);
  const between = (a, b) => a + (b - a) * r();
  const pick = (list) => list[Math.floor(r() * list.length)];
  const mm = r() < 0.35;
  const u = mm ? 1000 : 1;  // file units per metre
  const L = (metres) => num(metres * u);
  const lines = [];
  let next = 100;
  const add = (text) => {
    const id = next++;
    lines.push(`#${id}=${text.replace(/\$ID/g, '#' + id)};`);
    return `#${id}`;
  };
  const point3 = (x, y, z) => add(`IFCCARTESIANPOINT((${L(x)},${L(y)},${L(z)}))`);
  const point2 = (x, y) => add(`IFCCARTESIANPOINT((${L(x)},${L(y)}))`);
  const dir = (x, y, z) => add(`IFCDIRECTION((${num(x)},${num(y)},${num(z)}))`);
  const axis = (x, y, z, turn = 0) =>
    add(`IFCAXIS2PLACEMENT3D(${point3(x, y, z)},${dir(0, 0, 1)},${dir(Math.cos(turn), Math.sin(turn), 0)})`);
  const up = dir(0, 0, 1);
  const extrude = (profile, depth, position = axis(0, 0, 0)) =>
    add(`IFCEXTRUDEDAREASOLID(${profile},${position},${up},${L(depth)})`);
  const rectangle = (x, y, cx = 0, cy = 0) =>
    add(`IFCRECTANGLEPROFILEDEF(.AREA.,$,${add(`IFCAXIS2PLACEMENT2D(${point2(cx, cy)},$)`)},${L(x)},${L(y)})`);
  const circle = (radius, cx = 0, cy = 0) =>
    add(`IFCCIRCLEPROFILEDEF(.AREA.,$,${add(`IFCAXIS2PLACEMENT2D(${point2(cx, cy)},$)`)},${L(radius)})`);

  const storey = '#30';
  const contained = [];
  const voids = [];
  const element = (type, items, placement, rel = '#31') => {
    const shape = add(`IFCPRODUCTDEFINITIONSHAPE($,$,(${add(`IFCSHAPEREPRESENTATION(#20,'Body','SweptSolid',(${items.join(',')}))`)}))`);
    const local = add(`IFCLOCALPLACEMENT(${rel},${placement})`);
    const e = add(`${type}('${type.slice(3, 8)}${next}',$,'${type}',$,$,${local},${shape},$${type === 'IFCOPENINGELEMENT' ? ',.OPENING.' : type === 'IFCSLAB' ? ',.FLOOR.' : type === 'IFCCOLUMN' ? ',.COLUMN.' : type === 'IFCWALL' ? ',.STANDARD.' : type === 'IFCBEAM' ? ',.BEAM.' : ',$'})`);
    return { id: e, local };
  };
  const opening = (host, items, placement) => {
    const o = element('IFCOPENINGELEMENT', items, placement, host.local);
    voids.push(add(`IFCRELVOIDSELEMENT('v${next}',$,$,$,${host.id},${o.id})`));
  };
  const place = () => axis(between(-20, 20), between(-20, 20), between(0, 6), between(0, 2 * Math.PI));

  const kinds = {
    wall() {
      const length = between(3, 8), thick = between(0.15, 0.4), height = between(2.5, 3.5);
      const w = element('IFCWALL', [extrude(rectangle(length, thick, length / 2, 0), height)], place());
      contained.push(w.id);
      const count = 1 + Math.floor(r() * 3);
      for (let k = 0; k < count; ++k) {
        const ow = Math.min(1.2, between(0.3, 0.8) * (length / count)), oh = between(0.8, 1.6);
        const x = (k + 0.5) * (length / count);
        // Through the wall, standing out on both sides as exporters write them.
        opening(w, [extrude(rectangle(ow, thick + 0.2, 0, 0), oh, axis(x, 0, between(0.2, height - oh - 0.1)))], axis(0, 0, 0));
      }
    },
    slab() {
      const x = between(4, 10), y = between(4, 10), t = between(0.2, 0.35);
      const s = element('IFCSLAB', [extrude(rectangle(x, y), t)], place());
      contained.push(s.id);
      const count = 1 + Math.floor(r() * 3);
      for (let k = 0; k < count; ++k) {
        const cx = (k - 1) * x / 3.5 + between(-0.3, 0.3), cy = between(-y / 4, y / 4);
        const profile = r() < 0.5 ? circle(between(0.2, 0.5), cx, cy) : rectangle(between(0.4, 1), between(0.4, 1), cx, cy);
        opening(s, [extrude(profile, t + 0.2, axis(0, 0, -0.1))], axis(0, 0, 0));
      }
    },
    column() {
      const h = between(2.5, 4);
      const b = between(0.15, 0.4), d = between(0.2, 0.5), tw = between(0.01, 0.03), tf = between(0.012, 0.04);
      const at = add(`IFCAXIS2PLACEMENT2D(${point2(0, 0)},$)`);
      const profile = pick([
        () => add(`IFCISHAPEPROFILEDEF(.AREA.,$,${at},${L(b)},${L(d)},${L(tw)},${L(tf)},$,$,$)`),
        () => add(`IFCLSHAPEPROFILEDEF(.AREA.,$,${at},${L(d)},${L(b)},${L(tf)},$,$,$)`),
        () => add(`IFCTSHAPEPROFILEDEF(.AREA.,$,${at},${L(d)},${L(b)},${L(tw)},${L(tf)},$,$,$,$,$)`),
        () => add(`IFCUSHAPEPROFILEDEF(.AREA.,$,${at},${L(d)},${L(b)},${L(tw)},${L(tf)},$,$,$)`),
        () => add(`IFCCSHAPEPROFILEDEF(.AREA.,$,${at},${L(d)},${L(b)},${L(tw)},${L(b / 4)},$)`),
        () => add(`IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,${at},${L(b)},${L(d)},${L(tf)},$,$)`),
        () => add(`IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,${at},${L(b / 2)},${L(tf)})`),
      ])();
      contained.push(element('IFCCOLUMN', [extrude(profile, h)], place()).id);
    },
    mapped() {
      const source = add(`IFCSHAPEREPRESENTATION(#20,'Body','SweptSolid',(${extrude(rectangle(between(0.3, 1), between(0.3, 1)), between(0.5, 2))}))`);
      const map = add(`IFCREPRESENTATIONMAP(${axis(0, 0, 0)},${source})`);
      const items = [];
      const copies = 1 + Math.floor(r() * 3);
      for (let k = 0; k < copies; ++k) {
        const scale = pick(['$', num(between(0.5, 2))]);
        items.push(add(`IFCMAPPEDITEM(${map},${add(`IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,${point3(3 * k, between(-1, 1), 0)},${scale},$)`)})`));
      }
      contained.push(element('IFCFURNISHINGELEMENT', items, place()).id);
    },
    clipped() {
      const length = between(3, 6), thick = between(0.2, 0.4), height = between(2.5, 3.5);
      const body = extrude(rectangle(length, thick, length / 2, 0), height);
      // A plane through the top, sloping along the wall; the half space above it is removed.
      const slope = between(0.05, 0.4);
      const plane = add(`IFCPLANE(${add(`IFCAXIS2PLACEMENT3D(${point3(length / 2, 0, height - 0.3)},${dir(-Math.sin(slope), 0, Math.cos(slope))},$)`)})`);
      const half = add(`IFCHALFSPACESOLID(${plane},.F.)`);
      contained.push(element('IFCWALL', [add(`IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,${body},${half})`)], place()).id);
    },
    boolean() {
      const a = extrude(rectangle(between(1, 3), between(1, 3)), between(1, 3));
      const b = extrude(circle(between(0.2, 0.6), between(-0.3, 0.3), between(-0.3, 0.3)), between(1, 2), axis(0, 0, between(0.3, 0.8)));
      const op = pick(['.DIFFERENCE.', '.UNION.', '.DIFFERENCE.']);
      contained.push(element('IFCBUILDINGELEMENTPROXY', [add(`IFCBOOLEANRESULT(${op},${a},${b})`)], place()).id);
    },
    brep() {
      // A prism of n sides with a top smaller than its bottom: planar faces, one loop each.
      const n = 3 + Math.floor(r() * 6), rb = between(0.5, 1.5), rt = rb * between(0.4, 1), h = between(0.5, 2);
      const bottom = [], top = [];
      for (let k = 0; k < n; ++k) {
        const t = (2 * Math.PI * k) / n;
        bottom.push(point3(rb * Math.cos(t), rb * Math.sin(t), 0));
        top.push(point3(rt * Math.cos(t), rt * Math.sin(t), h));
      }
      const face = (pts) => add(`IFCFACE((${add(`IFCFACEOUTERBOUND(${add(`IFCPOLYLOOP((${pts.join(',')}))`)},.T.)`)}))`);
      const faces = [face([...bottom].reverse()), face(top)];
      for (let k = 0; k < n; ++k) {
        const j = (k + 1) % n;
        faces.push(face([bottom[k], bottom[j], top[j], top[k]]));
      }
      contained.push(element('IFCBUILDINGELEMENTPROXY', [add(`IFCFACETEDBREP(${add(`IFCCLOSEDSHELL((${faces.join(',')}))`)})`)], place()).id);
    },
  };
  const names = Object.keys(kinds);
  const count = 1 + Math.floor(r() * 3);
  for (let k = 0; k < count; ++k) kinds[names[(seed + k) % names.length]]();

  const unit = mm ? 'IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)' : 'IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)';
  const head = [
    `#1=IFCPROJECT('0project${seed}',$,'seeded ${seed}',$,$,$,$,(#20),#10);`,
    `#10=IFCUNITASSIGNMENT((#11,#12));`,
    `#11=${unit};`,
    `#12=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);`,
    `#20=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#21,$);`,
    `#21=IFCAXIS2PLACEMENT3D(#22,$,$);`,
    `#22=IFCCARTESIANPOINT((0.,0.,0.));`,
    `#30=IFCBUILDINGSTOREY('0storey${seed}',$,'S',$,$,#31,$,$,.ELEMENT.,0.);`,
    `#31=IFCLOCALPLACEMENT($,#21);`,
    `#32=IFCRELAGGREGATES('0agg${seed}',$,$,$,#1,(#30));`,
  ];
  const tail = [`#33=IFCRELCONTAINEDINSPATIALSTRUCTURE('0in${seed}',$,$,$,(${contained.join(',')}),${storey});`];
  return ['ISO-10303-21;', 'HEADER;', "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');",
          `FILE_NAME('seeded-${seed}.ifc','2026-12-30T00:00:00',(''),(''),'','','');`, "FILE_SCHEMA(('IFC4'));",
          'ENDSEC;', 'DATA;', ...head, ...lines, ...tail, 'ENDSEC;', 'END-ISO-10303-21;', ''].join('\n');
}

fs.mkdirSync(outDir, { recursive: true });
const count = Number(countText), first = Number(firstText);
for (let seed = first; seed < first + count; ++seed)
  fs.writeFileSync(path.join(outDir, `seeded-${String(seed).padStart(3, '0')}.ifc`), model(seed));
