// The counter screen's writing of what it keeps (keep.ts): at every change,
// before a sale goes out, so that a reload, or a stop of the window, finds
// it; the cashier's own cart events once the frame showing them is drawn, or
// as the page goes away; every other change at once, with what waits. The
// changes one step makes (a sale answered: its pending cleared, the cart
// emptied, its receipt the last one) go out as one write, so a stop between
// them never finds half of them. A write that could not be kept is said, once,
// until one is kept again.
import { onBeforeUnmount, onMounted, ref } from 'vue'

import { afterFrame, keptSettled, writeKept, type KeptCounter } from './keep'
import type { KeepStore } from './station'

export function useKeepWriter(store: KeepStore | undefined, login: () => string, now: () => KeptCounter) {
  const notKept = ref(false) // the last write could not be kept, and the cashier has not closed the line yet
  let kept = true // the last write was kept
  function heard(ok: boolean) {
    if (!ok && kept) notKept.value = true
    if (ok) notKept.value = false
    kept = ok
  }
  function write() {
    const user = login()
    if (!user) return
    if (!writeKept(store, user, now())) heard(false)
    else if (store?.settled) void keptSettled(store).then(heard)
    else heard(true)
  }
  const later = afterFrame(write)
  let holding = 0 // steps under way whose changes go out together
  let asked = false // a change came during one
  // At once, with what waits.
  function keep() {
    if (holding > 0) {
      asked = true
      return
    }
    later.drop()
    write()
  }
  // Runs `step`; what it changes is written once, when it ends.
  function together<T>(step: () => T): T {
    holding++
    try {
      return step()
    } finally {
      if (--holding === 0 && asked) {
        asked = false
        keep()
      }
    }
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
  return { keep, soon: later.soon, together, notKept }
}
