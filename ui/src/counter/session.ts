// The counter session of the core's module, with its JSON answers read.
import type { CounterSession } from '@counter/counter.mjs'

import { counterModule } from '../wasm/module'
import type { Checkout, CounterState } from './types'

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

export class Counter {
  private constructor(private readonly session: CounterSession) {}

  // Throws when the module refuses the snapshot.
  static open(snapshot: unknown): Counter {
    const Session = counterModule().CounterSession
    return new Counter(new Session(typeof snapshot === 'string' ? snapshot : JSON.stringify(snapshot)))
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
  free(): void {
    this.session.free()
  }
}

// The same engine's settlement, for the payment dialog.
export function settleJson(request: unknown): Record<string, unknown> {
  return JSON.parse(counterModule().settle(JSON.stringify(request))) as Record<string, unknown>
}
