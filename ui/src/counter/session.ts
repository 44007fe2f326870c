// The counter session of the core's module, with its JSON answers read.
import type { CounterSession } from '@counter/counter.mjs'

import type { Checkout } from '../hub/counter'
import { isOutText } from '../shared/stock'
import type { Tile } from '../shared/tiles'
import { counterModule } from '../wasm/module'
import type { CounterState, SnapshotAnswer } from './types'

export type Event =
  | { scan: string }
  | { add: [string, string, string] }
  | { set_count: [number, string] }
  | { next_level: number }
  | { remove: number }
  | { resume: number }
  | { set_customer: string | null }
  | 'hold'
  | 'clear'

export type Answer<T> = { ok: T } | { error: string }

function read<T>(text: string): Answer<T> {
  const value = JSON.parse(text) as Record<string, unknown>
  if (value && typeof value === 'object' && 'error' in value) return { error: String(value.error) }
  return { ok: value as T }
}

// A counter opened on the hub's snapshot answer: the answer's other members
// and the product tiles come back with it.
export interface OpenedCounter {
  counter: Counter
  answer: Omit<SnapshotAnswer, 'snapshot'>
  tiles: Tile[]
}

// The module's tiles: five values a tile (product, level, barcode, unit or
// null, out as 1 or 0).
function tilesOf(flat: unknown[]): Tile[] {
  const tiles: Tile[] = []
  for (let i = 0; i + 4 < flat.length; i += 5) {
    const unit = flat[i + 3]
    tiles.push({
      product: flat[i] as string,
      level: flat[i + 1] as string,
      barcode: flat[i + 2] as string,
      unit: typeof unit === 'string' ? unit : undefined,
      out: flat[i + 4] === 1,
    })
  }
  return tiles
}

export class Counter {
  // Out of stock or not, for the products whose stock came back with a sale
  // (the tiles' own flag tells the snapshot's).
  private readonly outNow = new Map<string, boolean>()

  private constructor(private readonly session: CounterSession) {}

  // Throws when the module refuses the snapshot.
  static open(snapshot: unknown): Counter {
    const Session = counterModule().CounterSession
    return new Counter(new Session(typeof snapshot === 'string' ? snapshot : JSON.stringify(snapshot)))
  }

  // The hub's snapshot answer as received, text or UTF-8 bytes: the module
  // reads the catalogue itself, so the page never parses it nor writes it out
  // again. Throws when the module refuses the snapshot.
  static fromAnswer(answer: string | Uint8Array): OpenedCounter {
    const opened = counterModule().CounterSession.fromAnswer(answer)
    try {
      const rest = JSON.parse(opened.others) as Omit<SnapshotAnswer, 'snapshot'>
      return { counter: new Counter(opened.session), answer: rest, tiles: tilesOf(JSON.parse(opened.tiles) as unknown[]) }
    } catch (e) {
      opened.session.free()
      throw e
    }
  }

  apply(event: Event): Answer<CounterState> {
    return read<CounterState>(this.session.apply(JSON.stringify(event)))
  }
  state(): CounterState {
    const answer = read<CounterState>(this.session.view())
    if ('error' in answer) throw new Error(answer.error)
    return answer.ok
  }
  // The counter never gives a manager's approval.
  checkout(): Answer<Checkout> {
    const answer = read<{ checkout: Checkout }>(this.session.checkout(false))
    return 'error' in answer ? answer : { ok: answer.ok.checkout }
  }
  reset(): void {
    this.session.reset()
  }
  // The books' stock of the products a sale took, [product, quantity in base
  // units]: the carts, held ones included, are checked against it from now
  // on. False, and nothing changed, when the session refuses the list.
  takeStock(onHand: readonly [string, string][]): boolean {
    if (this.session.setOnHand(JSON.stringify(onHand)) !== '') return false
    for (const [product, qty] of onHand) this.outNow.set(product, isOutText(qty))
    return true
  }
  // The products takeStock told about, out of stock or not.
  stockOut(): ReadonlyMap<string, boolean> {
    return this.outNow
  }
  free(): void {
    this.session.free()
  }
}

// The same engine's settlement, for the payment dialog.
export function settleJson(request: unknown): Record<string, unknown> {
  return JSON.parse(counterModule().settle(JSON.stringify(request))) as Record<string, unknown>
}
