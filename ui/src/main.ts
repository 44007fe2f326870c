import { createApp } from 'vue'

import AppShell from './frame/AppShell.vue'
import './styles/base.css'
import { loadCounter } from './wasm/load'

// The counter module is ready before anything is shown.
async function start(): Promise<void> {
  await loadCounter()
  createApp(AppShell).mount('#app')
}

start().catch((e: unknown) => console.error('Korvane could not start:', e))
