// The size of the built front end as stored in the application (brotli) next
// to its raw size, file by file, and then what each window loads: the page's
// entry with the popover's root, and the entry with the workspace's first
// script (what runs before any view that loads when first opened), each
// against its aim. The build's manifest (dist/.vite/manifest.json) names the
// page's entry chunk, each root's chunk, the chunks they import and the ones
// they load later.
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
const aims = { popover: 120 * KiB, workspace: 250 * KiB };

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

// A window's first script: the page's entry, the root's chunk it loads for
// that window, and every chunk they import statically, transitively; the
// chunks they import dynamically load later (the entry's other root is no
// part of either).
const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
function firstScript(key, seen = new Set()) {
  if (seen.has(key)) return seen;
  seen.add(key);
  for (const imported of manifest[key]?.imports ?? []) firstScript(imported, seen);
  return seen;
}
const windows = { popover: "src/popoverMain.tsx", workspace: "src/workspaceMain.tsx" };
function later(first) {
  const chunks = new Set();
  const visit = (entry) => {
    for (const dynamic of manifest[entry]?.dynamicImports ?? []) {
      if (first.has(dynamic) || chunks.has(dynamic) || Object.values(windows).includes(dynamic)) continue;
      chunks.add(dynamic);
      for (const imported of firstScript(dynamic)) if (!first.has(imported)) chunks.add(imported);
    }
  };
  for (const entry of first) visit(entry);
  for (const entry of [...chunks]) visit(entry);
  return chunks;
}

console.log("");

for (const [name, root] of Object.entries(windows)) {
  if (!manifest[root]) continue;
  const keys = firstScript(root, firstScript("index.html"));
  const first = [...keys].map((key) => sizeOf(manifest[key].file));
  const total = sum(first);
  const aim = aims[name];
  const met = aim === undefined ? "" : total.brotli <= aim ? `  aim ${aim / KiB} KiB: met` : `  aim ${aim / KiB} KiB: MISSED`;

  line(`${name}: first script (${first.length} files)`, total, met);
  for (const row of first) line(`  ${row.file}`, row);
  const lazy = [...later(keys)].map((key) => sizeOf(manifest[key].file));
  if (lazy.length > 0) {
    line(`${name}: loaded when first opened (${lazy.length} files)`, sum(lazy));
    for (const row of lazy) line(`  ${row.file}`, row);
  }
}
