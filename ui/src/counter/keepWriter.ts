// The counter screen's writing of what it keeps (keep.ts): at every change,
// before a sale goes out, so that a reload, or a stop of the window, finds
// it; the cashier's own cart events once the frame showing them is drawn, or
// as the page goes away; every other change at once, with what waits.
import { onBeforeUnmount, onMounted } from 'vue'

import { afterFrame, writeKept, type KeptCounter } from './keep'
import type { KeepStore } from './station'

export function useKeepWriter(store: KeepStore | undefined, login: () => string, now: () => KeptCounter) {
  function write() {
    const user = login()
    if (!user) return
    writeKept(store, user, now())
  }
  const later = afterFrame(write)
  // At once, with what waits.
  function keep() {
    later.drop()
    write()
  }
  function keepWaiting() {
    if (document.visibilityState === 'hidden') later.flush()
  }
  onMounted(() => {
    window.addEventListener('pagehide', later.flush)
    document.addEventListener('visibilitychange', keepWaiting)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('pagehide', later.flush)
    document.removeEventListener('visibilitychange', keepWaiting)
    // The screen built again (another language) writes what it shows; after a
    // logout nothing may be written back.
    later.drop()
  })
  return { keep, soon: later.soon }
}
