// The writing of what the counter keeps (keep.ts): at every change of the
// counter's machine, before a sale goes out, so that a reload, or a stop of
// the window, finds it; the cashier's own cart events once the frame showing
// them is drawn, or as the page goes away; every other change at once, with
// what waits. One step of the machine is one write, so a stop between the
// changes a step makes (a sale answered: its pending cleared, the cart
// emptied, its receipt the last one) never finds half of them. A write that
// could not be kept is said, once, until one is kept again.
import { afterFrame, keptSettled, writeKept, type FrameClock, type KeptCounter } from './keep'
import type { KeepStore } from './station'

export interface KeepWriter {
  keep(): void // at once, with what waits
  soon(): void // once the next frame is drawn
  flush(): void // what waits, at once
  drop(): void // what waits, forgotten: nothing may be written back (a logout)
  settled(): Promise<boolean> // once the writes so far are kept (true), or could not be (false)
}

// `heard(notKept)`: the last write could not be kept (true), or one was again (false).
export function keepWriter(
  store: KeepStore | undefined,
  login: () => string,
  now: () => KeptCounter,
  heard: (notKept: boolean) => void,
  clock?: FrameClock,
): KeepWriter {
  let kept = true // the last write was kept
  function told(ok: boolean) {
    if (!ok && kept) heard(true)
    if (ok) heard(false)
    kept = ok
  }
  function write() {
    const user = login()
    if (!user) return
    if (!writeKept(store, user, now())) told(false)
    else if (store?.settled) void keptSettled(store).then(told)
    else told(true)
  }
  const later = afterFrame(write, clock)
  return {
    keep() {
      later.drop()
      write()
    },
    soon: later.soon,
    flush: later.flush,
    drop: later.drop,
    settled: () => keptSettled(store),
  }
}
