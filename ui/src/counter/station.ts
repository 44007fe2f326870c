// Inside the window, what the counter keeps lives on the disk of the
// station, not in the tab: the window writes each change into its data
// folder (flushed, then renamed into place), so a kill of the window, its
// close button or a power cut loses none of it, where the tab's session
// storage would be gone at the next start. The page reads it whole once, as
// it starts, and works on that copy; every change is sent to the window in
// order, and `settled` says when all of them are on disk. Keys are the
// session storage's own, one per login, so another login's tickets stay
// apart and come back only to their own login.
// A place the counter keeps its text by key; settled: whether the changes
// made so far are where a stop of the program finds them (absent: as soon as
// they are made).
export type KeepStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> & { settled?(): Promise<boolean> }

interface Bridge {
  postMessage(message: string): Promise<unknown>
}

// The window's messages (shell/window/window.hpp).
const KEPT = 'window_kept'
const KEEP = 'window_keep'

// The window's answer: {"ok":true,"value":...} or {"ok":false,"error":...}.
function valueOf(reply: unknown): unknown {
  const envelope = JSON.parse(String(reply)) as { ok: boolean; value?: unknown; error?: unknown }
  if (!envelope.ok) throw new Error(String(envelope.error))
  return envelope.value
}

export interface StationStore extends KeepStore {
  ready: Promise<void> // the kept copy is read
}

export function stationStore(bridge: Bridge): StationStore {
  const copy = new Map<string, string>()
  const changed = new Set<string>() // before the kept copy was read: the page's own change wins
  let last: Promise<boolean> = Promise.resolve(true)
  const ready = bridge
    .postMessage(JSON.stringify({ cmd: KEPT }))
    .then((reply) => {
      const all = valueOf(reply)
      if (all && typeof all === 'object')
        for (const [key, text] of Object.entries(all)) if (typeof text === 'string' && !changed.has(key)) copy.set(key, text)
    })
    .catch(() => undefined) // nothing kept can be read: the counter starts empty
  const send = (key: string, text: string | null) => {
    const sent = bridge.postMessage(JSON.stringify({ cmd: KEEP, args: { key, text } })).then(
      (reply) => valueOf(reply) === true,
      () => false,
    )
    last = sent
    return sent
  }
  return {
    ready,
    getItem: (key) => copy.get(key) ?? null,
    setItem(key, text) {
      changed.add(key)
      copy.set(key, text)
      void send(key, text)
    },
    removeItem(key) {
      changed.add(key)
      copy.delete(key)
      void send(key, null)
    },
    // The window answers in the order it was told: the last change's answer
    // comes after every earlier one's.
    settled: () => last.then((written) => written, () => false),
  }
}

let station: StationStore | null | undefined
export function windowStation(host: { webkit?: { messageHandlers?: Record<string, Bridge | undefined> } } = globalThis as never): StationStore | undefined {
  if (station === undefined) {
    const bridge = host.webkit?.messageHandlers?.korvane
    station = bridge ? stationStore(bridge) : null
  }
  return station ?? undefined
}
