// The counter kept across a reload: the held tickets followed beside the
// cart's own session, rebuilt into a fresh one exactly, the stored record
// read back only when whole, and its receipts carried to a screen built again.
import { beforeAll, describe, expect, it } from 'vitest'

import {
  afterFrame,
  carriedOver,
  forgetKept,
  keptSettled,
  heldAfter,
  heldOf,
  readKept,
  rebuild,
  setHeld,
  takeKeptOnce,
  ticketOf,
  writeKept,
  type FrameClock,
  type KeptCounter,
  type KeptTicket,
} from '../../src/counter/keep'
import type { SaleCommand } from '../../src/hub/counter'
import { stationStore } from '../../src/counter/station'
import { SAMPLE_SNAPSHOT } from '../../src/counter/sample'
import { Counter, type Event } from '../../src/counter/session'
import { loadCounterModule } from './counterModule'

beforeAll(loadCounterModule)

const WATER = '6130000000011'
const PACK = '6130000000028'
const SACK = '6130000000035'
const CAN = '6130000000042'
const CUSTOMER = '019ad000-0000-7000-8000-0000000000c1'

// Events as the screen sends them, the held tickets followed as it does.
function play(counter: Counter, events: Event[]) {
  for (const event of events) {
    const state = counter.state()
    const held = heldAfter(heldOf(counter), event, ticketOf(state.view.lines, state.customer))
    if (!('error' in counter.apply(event))) setHeld(counter, held)
  }
}

describe('the counter rebuilt after a reload', () => {
  it.each<[string, Event[]]>([
    ['a cart alone', [{ scan: WATER }, { scan: WATER }, { set_customer: CUSTOMER }]],
    ['two held tickets and a cart', [{ scan: WATER }, { set_customer: CUSTOMER }, 'hold', { scan: CAN }, { set_count: [0, '3'] }, 'hold', { scan: SACK }]],
    ['a resume that parks the cart at the end', [{ scan: WATER }, 'hold', { scan: PACK }, 'hold', { scan: CAN }, { resume: 0 }]],
    ['a resume into an empty cart, a hold of an empty cart', [{ scan: WATER }, 'hold', { scan: CAN }, 'hold', { resume: 1 }, { remove: 0 }, 'hold']],
    ['a refused event changes nothing', [{ scan: WATER }, 'hold', { resume: 4 }, { scan: '0000' }]],
  ])('%s: the same cart, and F9 resumes the same tickets in the same order', (_, events) => {
    const first = Counter.open(SAMPLE_SNAPSHOT)
    play(first, events)
    const state = first.state()
    const kept = { cart: ticketOf(state.view.lines, state.customer), held: heldOf(first) }
    const again = Counter.open(SAMPLE_SNAPSHOT)
    rebuild(again, JSON.parse(JSON.stringify(kept)) as typeof kept)
    expect(again.state()).toEqual(state)
    expect(heldOf(again)).toEqual(kept.held)
    for (let i = 0; i < kept.held.length; i++) {
      play(first, [{ resume: 0 }])
      play(again, [{ resume: 0 }])
      expect(again.state(), `resume ${i}`).toEqual(first.state())
    }
    first.free()
    again.free()
  })

  it('leaves out a line the catalogue no longer sells', () => {
    const counter = Counter.open(SAMPLE_SNAPSHOT)
    const gone: KeptTicket = { lines: [['019ad000-0000-7000-8000-0000000000ff', 'can', '1']], customer: null }
    rebuild(counter, { cart: { lines: [...gone.lines, [SAMPLE_SNAPSHOT.products[2].id, 'can', '2']], customer: null }, held: [gone] })
    expect(counter.state().view.lines.map((l) => l.count)).toEqual(['2'])
    expect(counter.state().held).toBe(0)
    counter.free()
  })
})

describe('the kept record', () => {
  const store = () => {
    const m = new Map<string, string>()
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k), m }
  }
  it('is kept per login', () => {
    const s = store()
    const kept = { warehouse: null, cart: { lines: [['p', 'u', '1']] as [string, string, string][], customer: null }, held: [] }
    writeKept(s, 'cashier-1', kept)
    expect(readKept(s, 'cashier-1')).toEqual(kept)
    expect(readKept(s, 'cashier-2')).toBeUndefined()
  })
  it.each([
    ['not JSON', '{'],
    ['no cart', '{"held":[]}'],
    ['a line that is no triple', '{"cart":{"lines":[["p","u"]],"customer":null},"held":[]}'],
    ['held tickets that are not a list', '{"cart":{"lines":[],"customer":null},"held":{}}'],
  ])('is ignored when %s', (_, text) => {
    const s = store()
    s.m.set('korva-counter:u', text)
    expect(readKept(s, 'u')).toBeUndefined()
  })
  it('comes back whole once a page; a screen built again takes back only the receipts; nothing after a logout', () => {
    const s = store()
    const receipt = (number: string) => ({ number, date: '', lines: [], totals: [], payments: [], duplicate: false })
    const pending = { command: 'c-1' } as unknown as SaleCommand
    const kept: KeptCounter = {
      warehouse: null,
      cart: { lines: [['p', 'u', '1']], customer: 'c' },
      held: [{ lines: [['q', 'u', '2']], customer: null }],
      pending,
      receipt: receipt(''),
      last: receipt('V-7'),
      order: { id: 'o', customer: 'c', command: 'c-1' },
    }
    writeKept(s, 'cashier-1', kept)
    expect(takeKeptOnce(s, 'cashier-1')).toEqual(kept)
    expect(takeKeptOnce(s, 'cashier-1')).toBeUndefined()
    // The cart and held tickets stay with the counter session, the order with the shell.
    expect(carriedOver(s, 'cashier-1')).toEqual({ pending, receipt: receipt(''), last: receipt('V-7') })
    expect(carriedOver(s, 'cashier-2')).toBeUndefined()
    forgetKept(s, 'cashier-1')
    expect(carriedOver(s, 'cashier-1')).toBeUndefined()
  })
})

describe('a write put off until the frame is drawn', () => {
  // Frames and tasks run by hand, in the order the browser would.
  function clock() {
    const frames = new Map<number, () => void>()
    const tasks = new Map<number, () => void>()
    let next = 1
    const c: FrameClock = {
      frame: (run) => (frames.set(next, run), next++),
      cancelFrame: (id) => void frames.delete(id),
      task: (run) => (tasks.set(next, run), next++) as unknown as ReturnType<typeof setTimeout>,
      cancelTask: (id) => void tasks.delete(id as unknown as number),
    }
    const drain = (queue: Map<number, () => void>) => {
      const runs = [...queue.values()]
      queue.clear()
      for (const run of runs) run()
    }
    return { c, frame: () => drain(frames), tasks: () => drain(tasks), waiting: () => frames.size + tasks.size }
  }

  it('runs once after the frame, however often it was asked', () => {
    const k = clock()
    let runs = 0
    const later = afterFrame(() => runs++, k.c)
    later.soon()
    later.soon()
    k.tasks()
    expect(runs).toBe(0) // not before the frame
    k.frame()
    later.soon() // asked again while its task waits
    expect(runs).toBe(0) // the frame itself is not held up
    k.tasks()
    expect(runs).toBe(1)
    expect(k.waiting()).toBe(0)
  })

  it.each([
    ['before the frame', (k: ReturnType<typeof clock>) => void k],
    ['after the frame, its task waiting', (k: ReturnType<typeof clock>) => k.frame()],
  ])('flushed %s, runs at once and not again; dropped, never', (_, step) => {
    const k = clock()
    let runs = 0
    const later = afterFrame(() => runs++, k.c)
    later.soon()
    step(k)
    later.flush()
    expect(runs).toBe(1)
    later.flush() // nothing waits
    k.frame()
    k.tasks()
    expect(runs).toBe(1)

    later.soon()
    step(k)
    later.drop()
    k.frame()
    k.tasks()
    expect(runs).toBe(1)
  })
})

// Inside the window the kept counter is the station's: read once, changes
// sent in order, and a sale waits for `settled` before it goes.
describe('the station keep', () => {
  // A bridge that answers when told, in the order it was asked.
  function bridge(kept: Record<string, string>) {
    const sent: { cmd: string; args?: { key: string; text: string | null } }[] = []
    const waiting: ((reply: string) => void)[] = []
    return {
      sent,
      answer: (reply: string) => waiting.shift()!(reply),
      postMessage(message: string) {
        const call = JSON.parse(message)
        sent.push(call)
        if (call.cmd === 'window_kept') return Promise.resolve(JSON.stringify({ ok: true, value: kept }))
        return new Promise<unknown>((resolve) => waiting.push(resolve))
      },
    }
  }
  const written = JSON.stringify({ ok: true, value: true })

  it('reads what the window kept, the page’s own changes before the read winning', async () => {
    const window = bridge({ 'korva-counter:a': 'kept a', 'korva-counter:b': 'kept b', 'korva-counter:c': 'kept c' })
    const store = stationStore(window)
    store.setItem('korva-counter:a', 'new a')
    store.removeItem('korva-counter:b')
    await store.ready
    expect([store.getItem('korva-counter:a'), store.getItem('korva-counter:b'), store.getItem('korva-counter:c')]).toEqual([
      'new a',
      null,
      'kept c',
    ])
    expect(window.sent.map((c) => c.args ?? c.cmd)).toEqual([
      'window_kept',
      { key: 'korva-counter:a', text: 'new a' },
      { key: 'korva-counter:b', text: null },
    ])
  })

  it.each([
    ['on disk', written, true],
    ['refused by the window', JSON.stringify({ ok: false, error: 'keep' }), false],
  ])('settles once the last change is %s', async (_, reply, expected) => {
    const window = bridge({})
    const store = stationStore(window)
    store.setItem('korva-counter:a', 'one')
    store.setItem('korva-counter:a', 'two')
    let settled: boolean | undefined
    void keptSettled(store).then((v) => (settled = v))
    window.answer(written)
    await Promise.resolve()
    expect(settled).toBeUndefined() // the first answer is not the last change's
    window.answer(reply)
    await new Promise((r) => setTimeout(r))
    expect(settled).toBe(expected)
  })

  it('settles at once where nothing is written later (the tab’s storage)', async () => {
    const tab = new Map<string, string>()
    const store = { getItem: (k: string) => tab.get(k) ?? null, setItem: (k: string, v: string) => void tab.set(k, v), removeItem: (k: string) => void tab.delete(k) }
    expect(await keptSettled(store)).toBe(true)
  })
})
