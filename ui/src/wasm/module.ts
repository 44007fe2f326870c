// The counter module, loaded once and kept here. In the shell the login is
// drawn while it loads: the catalogue waits for it (counterModuleReady).
import type { CounterModule } from '@counter/counter.mjs'

let loaded: CounterModule | undefined
let ready: Promise<CounterModule> | undefined

export function keepCounterModule(module: CounterModule): void {
  loaded = module
}

// Keeps the module once `loading` ends; counterModuleReady() waits for it.
export function keepCounterModuleWhenLoaded(loading: Promise<CounterModule>): Promise<CounterModule> {
  ready = loading.then((module) => {
    keepCounterModule(module)
    return module
  })
  return ready
}

// Rejects when the load failed; resolves at once when it was kept directly.
export function counterModuleReady(): Promise<CounterModule> {
  if (loaded) return Promise.resolve(loaded)
  return ready ?? Promise.reject(new Error('counter module not loaded'))
}

export function counterModule(): CounterModule {
  if (!loaded) throw new Error('counter module not loaded')
  return loaded
}
