import createCounterModule, { type CounterModule } from '@counter/counter.mjs'
import wasmUrl from '@counter/counter.wasm?url'

import { instantiateFrom } from './instantiate'

export function loadCounter(): Promise<CounterModule> {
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
