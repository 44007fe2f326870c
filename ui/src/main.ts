import { createApp } from 'vue'

import { useLanguage } from './composables/useLanguage'
import AppShell from './frame/AppShell.vue'
import { inShell } from './hub'
import { loadDictionary } from './i18n/locale'
import './styles/base.css'
import { loadCounter } from './wasm/load'
import { keepCounterModuleWhenLoaded, loadCounterModuleOnDemand } from './wasm/module'

// In the shell the login needs no counter module: it loads once the login is
// drawn (AppShell), and the catalogue waits for it. Outside, the sample
// catalogue is set up at once, so the module is ready before anything shows.
// The page's language's words come first (French is in this script); when
// they cannot load the page starts in French words rather than not at all.
async function start(): Promise<void> {
  const words = loadDictionary(useLanguage().language.value).catch((e: unknown) =>
    console.error('Korvane: the page\'s words did not load:', e),
  )
  if (inShell()) loadCounterModuleOnDemand(loadCounter)
  else await keepCounterModuleWhenLoaded(loadCounter())
  await words
  createApp(AppShell).mount('#app')
}

start().catch((e: unknown) => console.error('Korvane could not start:', e))
