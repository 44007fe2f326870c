// The counter module, loaded once before the page is shown and kept here.
import type { CounterModule } from '@counter/counter.mjs'

let loaded: CounterModule | undefined

export function keepCounterModule(module: CounterModule): void {
  loaded = module
}

export function counterModule(): CounterModule {
  if (!loaded) throw new Error('counter module not loaded')
  return loaded
}
