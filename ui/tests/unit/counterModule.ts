// The counter module's own build, where vite.config.ts finds it, loaded for
// the tests that drive a real counter session.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

import createCounterModule from '@counter/counter.mjs'

import { keepCounterModule } from '../../src/wasm/module'

export async function loadCounterModule(): Promise<void> {
  const dir = process.env.KORVANE_WASM_DIR ?? fileURLToPath(new URL('../../../build/wasm/ui-wasm', import.meta.url))
  const bytes = readFileSync(path.join(dir, 'counter.wasm'))
  keepCounterModule(
    await createCounterModule({
      instantiateWasm(imports, receive) {
        void WebAssembly.instantiate(bytes, imports).then((r) => receive(r.instance))
        return {}
      },
    }),
  )
}
