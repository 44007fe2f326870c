/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig, type Plugin } from 'vite'

// counter.mjs and counter.wasm come from the WebAssembly build of the core.
const wasmDir = process.env.KORVANE_WASM_DIR
  ? path.resolve(process.env.KORVANE_WASM_DIR)
  : fileURLToPath(new URL('../build/wasm/ui-wasm', import.meta.url))

// The books' ceiling of an amount, read when the page is built from its one
// definition in the core, so the page refuses what the books would.
const ceilingHeader = fileURLToPath(new URL('../domain/kernel/ceiling.hpp', import.meta.url))
function booksCeiling(): Plugin {
  const id = 'virtual:books-ceiling'
  return {
    name: 'books-ceiling',
    resolveId: (source) => (source === id ? `\0${id}` : undefined),
    load(loaded) {
      if (loaded !== `\0${id}`) return undefined
      this.addWatchFile(ceilingHeader)
      const found = /\bkAmountCeilingMinor = ([0-9']+);/.exec(readFileSync(ceilingHeader, 'utf8'))
      if (!found) this.error(`no kAmountCeilingMinor in ${ceilingHeader}`)
      return `export const AMOUNT_CEILING_MINOR = ${found[1].replaceAll("'", '')}n\n`
    },
  }
}

export default defineConfig({
  plugins: [vue(), booksCeiling()],
  resolve: { alias: { '@counter': wasmDir } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The wasm file must stay a file of its own: the policy admits no data URLs.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // Served from memory; what matters is what the login loads, not a file's size.
    chunkSizeWarningLimit: 4096,
    // The command-call module is a file of its own, loaded on first use.
    rollupOptions: {
      input: { index: 'index.html', core: 'src/core.ts' },
      preserveEntrySignatures: 'exports-only',
    },
  },
  server: { port: 5173, strictPort: true, fs: { allow: ['.', wasmDir] } },
  test: { include: ['tests/unit/**/*.test.ts'], environment: 'node', setupFiles: ['src/i18n/every.ts'] },
})
