// The size of the built front end as stored in the application (brotli) next
// to its raw size; the ratio is the baseline the store is measured against.
import { brotliCompressSync, constants } from "node:zlib";
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
if (!existsSync(join(dist, "index.html"))) {
  console.error("dist/ is missing: run `npm run build` first");
  process.exit(1);
}
const files = ["index.html", ...readdirSync(join(dist, "assets")).map((name) => `assets/${name}`)];
const rows = files.map((file) => {
  const raw = readFileSync(join(dist, file));
  const brotli = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  return { file, raw: raw.length, brotli: brotli.length };
});
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`.padStart(11);
const ratio = (row) => (row.brotli / row.raw).toFixed(3).padStart(6);
console.log(`${"file".padEnd(56)}${"raw".padStart(11)}${"brotli".padStart(11)}  brotli/raw`);
for (const row of rows) console.log(`${row.file.padEnd(56)}${kib(row.raw)}${kib(row.brotli)}  ${ratio(row)}`);
const total = rows.reduce((sum, row) => ({ raw: sum.raw + row.raw, brotli: sum.brotli + row.brotli }), { raw: 0, brotli: 0 });
console.log(`${"all files".padEnd(56)}${kib(total.raw)}${kib(total.brotli)}  ${ratio(total)}`);
