import { createApp } from 'vue'

import AppShell from './frame/AppShell.vue'
import './styles/base.css'
import { loadCounter } from './wasm/load'
import { keepCounterModule } from './wasm/module'

// The counter module is ready before anything is shown.
async function start(): Promise<void> {
  keepCounterModule(await loadCounter())
  createApp(AppShell).mount('#app')
}

start().catch((e: unknown) => console.error('Korvane could not start:', e))
