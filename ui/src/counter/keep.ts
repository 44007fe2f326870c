// What of the counter survives a reload of the page (or a crash of the web
// view, and in the window a stop of the window itself): the cart, the held
// tickets, a sale waiting to be sent with its receipt, the last receipt, and
// what the cashier gave while the counter waited (a newer catalogue, a sale
// on its way), done once it is back.
// Kept under the login, in the tab's session storage or, inside the window,
// on the station's disk (station.ts); written at every change (a scan's once
// its frame is drawn, or as the page goes away), read back once, into the
// first counter session of the page; a screen built again within the login
// takes back its receipts.
import type { SaleCommand } from '../hub/counter'
import type { TicketDto } from '../hub/tickets'
import type { CounterInput } from './keys'
import type { Counter, Event } from './session'
import { windowStation, type KeepStore } from './station'
import type { CartLine } from './types'

// A ticket as the cart rebuilds it: its lines as [product, level, count].
export interface KeptTicket {
  lines: [string, string, string][]
  customer: string | null
}

export interface KeptOrder {
  id: string
  customer: string
  command: string
}

export interface KeptCounter {
  warehouse: string | null // the warehouse the cart sells from, null for the counter's own
  cart: KeptTicket
  held: KeptTicket[] // in the cart's order: F9 resumes the first
  pending?: SaleCommand // sent, its answer not seen: sent again with the same command
  receipt?: TicketDto // the pending sale's receipt, waiting for its number
  last?: TicketDto // what F12 prints again
  order?: KeptOrder // the order attached to the cart
  waiting?: CounterInput[] // given while the counter waited, in order, not yet done
}

type Store = KeepStore

const keyOf = (login: string) => `korva-counter:${login}`

// The page is going away (a reload, F5): what waits is kept as it is for the
// next page to do, not done here, where its answers would be lost with the
// page (a catalogue load the reload cut short ends as it goes).
let leaving = false
globalThis.addEventListener?.('pagehide', () => (leaving = true))
globalThis.addEventListener?.('pageshow', (e) => {
  if ((e as PageTransitionEvent).persisted) leaving = false // back from the cache, the same page
})
export const pageLeaving = () => leaving

// The station's disk inside the window, else the tab's session storage when
// the page may use it.
export function pageStorage(): Store | undefined {
  const station = windowStation()
  if (station) return station
  try {
    return globalThis.sessionStorage
  } catch {
    return undefined
  }
}

// Once what was written so far is kept (true), or could not be (false).
export function keptSettled(store: Store | undefined): Promise<boolean> {
  return store?.settled?.() ?? Promise.resolve(true)
}

// What the counter's screen waits for before it is built: the station's
// kept copy read.
export function keptReady(): Promise<void> {
  return windowStation()?.ready ?? Promise.resolve()
}

export const ticketOf = (lines: readonly CartLine[], customer: string | null): KeptTicket => ({
  lines: lines.map((l) => [l.product, l.level, l.count]),
  customer,
})

// The held tickets follow the cart's own rules: "hold" parks a cart that has
// lines at the end; a resume takes the ticket out and parks the cart in its
// place at the end when it has lines. `before` is the cart before the event,
// which succeeded.
export function heldAfter(held: readonly KeptTicket[], event: Event, before: KeptTicket): KeptTicket[] {
  const parks = before.lines.length > 0
  if (event === 'hold') return parks ? [...held, before] : [...held]
  if (typeof event === 'object' && 'resume' in event) {
    const rest = held.filter((_, i) => i !== event.resume)
    return parks ? [...rest, before] : rest
  }
  return [...held]
}

// The held tickets of each counter session, kept beside it: the screen is
// built again on a change of language with the same session.
const heldTickets = new WeakMap<Counter, KeptTicket[]>()
export const heldOf = (counter: Counter): KeptTicket[] => heldTickets.get(counter) ?? []
export const setHeld = (counter: Counter, held: KeptTicket[]) => void heldTickets.set(counter, held)

function isTicket(v: unknown): v is KeptTicket {
  const t = v as KeptTicket
  return (
    !!t &&
    Array.isArray(t.lines) &&
    t.lines.every((l) => Array.isArray(l) && l.length === 3 && l.every((x) => typeof x === 'string')) &&
    (t.customer === null || typeof t.customer === 'string')
  )
}

function isInput(v: unknown): v is CounterInput {
  const i = v as Record<string, unknown>
  return !!i && typeof i === 'object' && (typeof i.scan === 'string' || typeof i.key === 'string' || 'event' in i)
}

export function readKept(store: Store | undefined, login: string): KeptCounter | undefined {
  try {
    const text = store?.getItem(keyOf(login))
    if (!text) return undefined
    const kept = JSON.parse(text) as KeptCounter
    if (!isTicket(kept.cart) || !Array.isArray(kept.held) || !kept.held.every(isTicket)) return undefined
    if (kept.waiting !== undefined && !(Array.isArray(kept.waiting) && kept.waiting.every(isInput))) kept.waiting = undefined
    return kept
  } catch {
    return undefined
  }
}

// False when the store refused it (full, or not allowed): the counter works
// on without it.
export function writeKept(store: Store | undefined, login: string, kept: KeptCounter): boolean {
  try {
    store?.setItem(keyOf(login), JSON.stringify(kept))
    return true
  } catch {
    return false
  }
}

export function forgetKept(store: Store | undefined, login: string): void {
  try {
    store?.removeItem(keyOf(login))
  } catch {
    // nothing kept
  }
}

// The held tickets, then the cart, rebuilt in a fresh counter session. A line
// the catalogue no longer sells is left out.
export function rebuild(counter: Counter, kept: Pick<KeptCounter, 'cart' | 'held'>): void {
  const load = (ticket: KeptTicket) => {
    for (const [product, level, count] of ticket.lines) counter.apply({ add: [product, level, count] })
    if (ticket.customer !== null) counter.apply({ set_customer: ticket.customer })
  }
  let held: KeptTicket[] = []
  for (const ticket of kept.held) {
    load(ticket)
    const state = counter.state()
    const before = ticketOf(state.view.lines, state.customer)
    if (!('error' in counter.apply('hold'))) held = heldAfter(held, 'hold', before)
  }
  load(kept.cart)
  setHeld(counter, held)
}

// Read whole once a page: only the first counter session takes the cart and
// the held tickets back. A later session (another warehouse, a changed
// catalogue, a new login) starts them empty, as the cart's rules say.
let taken = false
export function takeKeptOnce(store: Store | undefined, login: string): KeptCounter | undefined {
  if (taken) return undefined
  taken = true
  return readKept(store, login)
}

// What a screen built again within the login (another language, a reloaded
// catalogue) takes from the one before it: the sale still waiting with its
// receipt, and the last receipt for F12. A logout forgets what was kept, so
// the next login finds nothing here.
export type Carried = Pick<KeptCounter, 'pending' | 'receipt' | 'last'>
export function carriedOver(store: Store | undefined, login: string): Carried | undefined {
  const kept = readKept(store, login)
  return kept && { pending: kept.pending, receipt: kept.receipt, last: kept.last }
}

// The browser's frame and task queues, as `afterFrame` uses them.
export interface FrameClock {
  frame(run: () => void): number
  cancelFrame(id: number): void
  task(run: () => void): ReturnType<typeof setTimeout>
  cancelTask(id: ReturnType<typeof setTimeout>): void
}
const browserClock: FrameClock = {
  frame: (run) => requestAnimationFrame(run),
  cancelFrame: (id) => cancelAnimationFrame(id),
  task: (run) => setTimeout(run),
  cancelTask: (id) => clearTimeout(id),
}

export interface Later {
  soon(): void // runs once the next frame is drawn; asked again meanwhile, once
  flush(): void // runs at once what was asked and is still waiting
  drop(): void // forgets what was asked
}

// Work put off until the frame showing a change is drawn: writing a 200-line
// ticket to storage takes milliseconds the cashier would wait for at each scan.
export function afterFrame(run: () => void, clock: FrameClock = browserClock): Later {
  let frame: number | undefined
  let task: ReturnType<typeof setTimeout> | undefined
  const drop = () => {
    if (frame !== undefined) clock.cancelFrame(frame)
    if (task !== undefined) clock.cancelTask(task)
    frame = task = undefined
  }
  const fire = () => {
    drop()
    run()
  }
  return {
    soon() {
      if (frame !== undefined || task !== undefined) return
      // A task queued from the frame's own callback runs once that frame is drawn.
      frame = clock.frame(() => {
        frame = undefined
        task = clock.task(fire)
      })
    },
    flush() {
      if (frame !== undefined || task !== undefined) fire()
    },
    drop,
  }
}
