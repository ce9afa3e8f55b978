import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The host embeds dist/ as a fixed table of files: one page, one module script,
// one style sheet, the font subsets and the agent marks. Everything that is a
// file there must stay a file here, so nothing is inlined and nothing is split.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    benchmark: {
      include: ["bench/**/*.bench.ts"],
    },
  },
});
