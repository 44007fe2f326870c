import type { CounterModule } from '@counter/counter.mjs'
import wasmUrl from '@counter/counter.wasm?url'

import { instantiateFrom } from './instantiate'

// The module's script is a file of its own, fetched with the module.
export async function loadCounter(): Promise<CounterModule> {
  const { default: createCounterModule } = await import('@counter/counter.mjs')
  let failure: ((e: unknown) => void) | undefined
  const failed = new Promise<never>((_, reject) => (failure = reject))
  const ready = createCounterModule({
    instantiateWasm(imports, receive) {
      instantiateFrom(wasmUrl, imports).then((instance) => receive(instance), failure)
      return {}
    },
  })
  return Promise.race([ready, failed])
}
