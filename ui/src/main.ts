import { createApp } from 'vue'

import AppShell from './frame/AppShell.vue'
import { inShell } from './hub'
import './styles/base.css'
import { loadCounter } from './wasm/load'
import { keepCounterModuleWhenLoaded, loadCounterModuleOnDemand } from './wasm/module'

// In the shell the login needs no counter module: it loads once the login is
// drawn (AppShell), and the catalogue waits for it. Outside, the sample
// catalogue is set up at once, so the module is ready before anything shows.
async function start(): Promise<void> {
  if (inShell()) loadCounterModuleOnDemand(loadCounter)
  else await keepCounterModuleWhenLoaded(loadCounter())
  createApp(AppShell).mount('#app')
}

start().catch((e: unknown) => console.error('Korvane could not start:', e))
