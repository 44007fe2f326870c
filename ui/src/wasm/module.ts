// The counter module, loaded once and kept here. In the shell the login is
// drawn before it loads: the catalogue waits for it (counterModuleReady).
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

let loadLater: (() => Promise<CounterModule>) | undefined

// The module is loaded by `load` at the first counterModuleReady().
export function loadCounterModuleOnDemand(load: () => Promise<CounterModule>): void {
  loadLater = load
}

// Starts the load left for later, if any. Rejects when the load failed;
// resolves at once when the module was kept directly.
export function counterModuleReady(): Promise<CounterModule> {
  if (loaded) return Promise.resolve(loaded)
  if (!ready && loadLater) keepCounterModuleWhenLoaded(loadLater())
  return ready ?? Promise.reject(new Error('counter module not loaded'))
}

export function counterModule(): CounterModule {
  if (!loaded) throw new Error('counter module not loaded')
  return loaded
}
