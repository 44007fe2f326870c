import { createApp } from 'vue'

import CloseAskDialog from './components/CloseAskDialog.vue'

import { useLanguage } from './composables/useLanguage'
import AppShell from './frame/AppShell.vue'
import { startFirstReads } from './frame/firstReads'
import { inShell } from './hub/call'
import { loadDictionary } from './i18n/locale'
import './styles/base.css'
import { loadCounter } from './wasm/load'
import { keepCounterModuleWhenLoaded, loadCounterModuleOnDemand } from './wasm/module'

// In the shell the login needs no counter module: it loads once the login is
// drawn (AppShell), and the catalogue waits for it. The login's reads start
// first, and the frame is mounted once the session is known, so its first
// picture is the login rather than an empty frame drawn again and again.
// Outside, the sample catalogue is set up at once, so the module is ready
// before anything shows. The page's language's words come first (French is
// in this script); when they cannot load the page starts in French words
// rather than not at all.
async function start(): Promise<void> {
  const session = inShell() ? startFirstReads().catch(() => undefined) : undefined
  const words = loadDictionary(useLanguage().language.value).catch((e: unknown) =>
    console.error('Korvane: the page\'s words did not load:', e),
  )
  if (inShell()) loadCounterModuleOnDemand(loadCounter)
  else await keepCounterModuleWhenLoaded(loadCounter())
  await words
  await session
  createApp(AppShell).mount('#app')
  askBeforeTheWindowCloses()
}

// In the window, its close button asks first when something typed is not
// saved; the page closes the window once the user says so.
function askBeforeTheWindowCloses(): void {
  const bridge = (globalThis as { webkit?: { messageHandlers?: Record<string, { postMessage(m: string): Promise<unknown> } | undefined> } })
    .webkit?.messageHandlers?.korvane
  if (!bridge) return
  const host = document.body.appendChild(document.createElement('div'))
  createApp(CloseAskDialog, { close: () => void bridge.postMessage(JSON.stringify({ cmd: 'window_close' })) }).mount(host)
}

start().catch((e: unknown) => console.error('Korvane could not start:', e))
