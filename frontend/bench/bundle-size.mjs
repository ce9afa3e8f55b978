// The size of the built front end as stored in the application (brotli) next
// to its raw size, file by file, and then what each page loads: the popover
// page's script, and the workspace's first script (what runs before any view
// that loads when first opened), each against its aim. The build's manifest
// (dist/.vite/manifest.json) names each page's entry chunk, the chunks it
// imports and the ones it loads later.
import { brotliCompressSync, constants } from "node:zlib";
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const manifestPath = join(dist, ".vite", "manifest.json");
if (!existsSync(join(dist, "index.html")) || !existsSync(manifestPath)) {
  console.error("dist/ or its manifest is missing: run `npm run build` first");
  process.exit(1);
}
const KiB = 1024;
// The aims, in brotli bytes.
const aims = { "popover.html": 120 * KiB, "index.html": 250 * KiB };

const sizes = new Map();
function sizeOf(file) {
  if (!sizes.has(file)) {
    const raw = readFileSync(join(dist, file));
    const brotli = brotliCompressSync(raw, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
    });
    sizes.set(file, { file, raw: raw.length, brotli: brotli.length });
  }
  return sizes.get(file);
}
const sum = (rows) => rows.reduce((total, row) => ({ raw: total.raw + row.raw, brotli: total.brotli + row.brotli }), { raw: 0, brotli: 0 });
const kib = (bytes) => `${(bytes / KiB).toFixed(1)} KiB`.padStart(11);
const ratio = (row) => (row.brotli / row.raw).toFixed(3).padStart(6);
const line = (label, row, note = "") => console.log(`${label.padEnd(56)}${kib(row.raw)}${kib(row.brotli)}  ${ratio(row)}${note}`);

const pages = readdirSync(dist).filter((name) => name.endsWith(".html"));
const files = [...pages, ...readdirSync(join(dist, "assets")).map((name) => `assets/${name}`)];
console.log(`${"file".padEnd(56)}${"raw".padStart(11)}${"brotli".padStart(11)}  brotli/raw`);
for (const file of files) line(file, sizeOf(file));
line("all files", sum(files.map(sizeOf)));

// A page's first script: its entry chunk and every chunk it imports statically,
// transitively; the chunks it imports dynamically load later.
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
function firstScript(key, seen = new Set()) {
  if (seen.has(key)) return seen;
  seen.add(key);
  for (const imported of manifest[key]?.imports ?? []) firstScript(imported, seen);
  return seen;
}
function later(key) {
  const first = firstScript(key);
  const chunks = new Set();
  const visit = (entry) => {
    for (const dynamic of manifest[entry]?.dynamicImports ?? []) {
      if (first.has(dynamic) || chunks.has(dynamic)) continue;
      chunks.add(dynamic);
      for (const imported of firstScript(dynamic)) if (!first.has(imported)) chunks.add(imported);
    }
  };
  for (const entry of first) visit(entry);
  for (const entry of [...chunks]) visit(entry);
  return chunks;
}

console.log("");

for (const page of pages) {
  if (!manifest[page]) continue;
  const first = [...firstScript(page)].map((key) => sizeOf(manifest[key].file));
  const total = sum(first);
  const aim = aims[page];
  const met = aim === undefined ? "" : total.brotli <= aim ? `  aim ${aim / KiB} KiB: met` : `  aim ${aim / KiB} KiB: MISSED`;

  line(`${page}: first script (${first.length} files)`, total, met);
  for (const row of first) line(`  ${row.file}`, row);
  const lazy = [...later(page)].map((key) => sizeOf(manifest[key].file));
  if (lazy.length > 0) {
    line(`${page}: loaded when first opened (${lazy.length} files)`, sum(lazy));
    for (const row of lazy) line(`  ${row.file}`, row);
  }
}

