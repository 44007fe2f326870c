// The counter's machine driven through random interleavings of what comes
// at a counter: scans, F8 and F9, F10, the payment's keys, F12, the sheet
// closed or typed over, the books' answers held, given or lost, a catalogue
// changed under the tickets, the page reloaded from what it kept, and the
// window's outcome of each print. The books are a model that answers as
// hub_validate_sale does: its receipt for a command it holds, whatever the
// clock says; "catalogue_changed" for a sale priced on an older catalogue;
// "clock" for a command it does not hold once the clock has moved on; a
// posting whose answer is lost. After each run: the books hold each basket
// once, every code scanned is on exactly one ticket (sold, open or held) or
// was said, and each sale printed once as its original at most, and at least
// once when its page lived on; and no sheet ever comes up over a payment or a
// sale on its way. A failing run names its seed:
// COUNTER_SEED=<seed> runs that one alone, COUNTER_RUNS=<n> as many.
import { beforeAll, describe, expect, it } from 'vitest'

import type { SaleCommand, SalePostedDto } from '../../src/hub/counter'
import type { KeptCounter } from '../../src/counter/keep'
import type { CounterEvent, Effect, Text } from '../../src/counter/machine'
import { random } from '../seeded.mjs'
import { loadCounterModule } from './counterModule'
import { CAN, catalogue, PACK, receiptOf, SACK, snapshot, Till, UNKNOWN, WATER, cash, laid } from './counterTill'

beforeAll(loadCounterModule)

const CODES = [WATER, PACK, SACK, CAN]
// Base units a scan of each code puts on a ticket, by product.
const UNITS: Record<string, [string, number]> = { [WATER]: ['water', 1], [PACK]: ['water', 6], [SACK]: ['sugar', 25], [CAN]: ['oil', 1] }

// The books: what they hold, and what they answer.
class Books {
  carts: { free(): void }[] = [] // the sessions opened, freed with the run
  version = 7 // the catalogue version the counter's snapshot must carry
  price = 50 // the bottle's price at this version
  clockMoved = false // the clock has gone past the window of the sales so far
  posted = new Map<string, { number: string; digest: string; stock: [string, string][] }>()
  private n = 0
  catalogue() {
    const price = `${this.price}.00`
    const opened = catalogue(snapshot((s) => (s.prices.entries[0].breaks[0].unit = price)), { version: this.version })
    this.carts.push(opened.cart as unknown as { free(): void })
    return opened
  }
  // hub_validate_sale: `lost` the answer never comes back (posted or not, as `lostAfter`).
  answer(sale: SaleCommand): { posted: SalePostedDto } | { failed: string } {
    const digest = JSON.stringify(sale.checkout)
    const held = this.posted.get(sale.command)
    if (held) {
      if (held.digest !== digest) return { failed: 'conflict' }
      return { posted: { number: held.number, replayed: true, demo: true, on_hand: [], warehouse: undefined } }
    }
    if (sale.catalogueVersion !== this.version) return { failed: 'catalogue_changed' }
    if (this.clockMoved && sale.atUnixSecs * 1000 < this.movedAt) return { failed: 'clock' }
    const number = `F-${++this.n}`
    this.posted.set(sale.command, { number, digest, stock: sale.checkout.lines as [string, string][] })
    return { posted: { number, replayed: false, demo: true, on_hand: [], warehouse: undefined } }
  }
  movedAt = 0
}

interface Run {
  steps: string[]
  scanned: number // base units of codes the counter took
  said: number // base units of codes it took and then said it could not put on a ticket
  originals: Map<string, number> // sale number -> its original prints that came out
  printed: Set<string> // sale numbers a print of was handed over
  answeredOn: Map<string, number> // sale number -> the page that saw its answer
  page: number
  sheetOver: string[] // the steps after which a sheet was up over a payment or a sale on its way
}

// The base units a ticket's lines hold, by product.
function unitsOf(tickets: readonly (readonly [string, string, string])[][]): number {
  const per: Record<string, number> = { bottle: 1, pack: 6, kg: 1, sack: 25, can: 1 }
  let sum = 0
  for (const lines of tickets) for (const [, level, count] of lines) sum += Number(count) * per[level]
  return sum
}

// The codes a replay said it could not take, each once.
function refusedCodes(text: Text | undefined): string[] {
  const out: string[] = []
  for (const part of text ?? []) {
    if (typeof part === 'object' && 'key' in part && part.key === 'counter.held_refused') {
      const code = part.vars?.code?.[0]
      if (typeof code === 'string') out.push(code)
    }
  }
  return out
}

function play(seed: number, steps = 120) {
  const rnd = random(seed)
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)]
  const books = new Books()
  const run: Run = { steps: [], scanned: 0, said: 0, originals: new Map(), printed: new Set(), answeredOn: new Map(), page: 0, sheetOver: [] }
  let till = new Till(books.catalogue())
  let ids = 0
  // The window's outcomes to come, in print order: [sale number, original].
  let toTell: [string, boolean][] = []
  let lastLaid: { number: string; original: boolean } | undefined

  const give = (event: CounterEvent, what = JSON.stringify(event).slice(0, 80)) => {
    run.steps.push(what)
    const before = till.m.error
    const step = till.give(event)
    if (till.m.error !== before) for (const code of refusedCodes(till.m.error)) run.said += UNITS[code]?.[1] ?? 0
    // No sheet over a payment, nor over a sale on its way.
    if (till.m.sheet && till.m.sale.at !== 'none' && till.m.sale.at !== 'pending') run.sheetOver.push(`${till.m.sale.at} after ${what}`)
    return step
  }
  const scan = (code: string) => {
    const { taken } = give({ input: { scan: code } }, `scan ${code}`)
    if (taken && UNITS[code]) run.scanned += UNITS[code][1]
  }
  // One of the effects waiting, answered.
  const answer = (effect: Effect, lose: boolean) => {
    till.open.splice(till.open.indexOf(effect), 1)
    if ('ask' in effect) {
      if (effect.ask === 'payment') give({ credit: null })
      else if (effect.ask === 'commandId') give({ commandId: `019ad000-0000-7000-8000-${String(++ids).padStart(12, '0')}` })
      else give({ kept: true })
    } else if ('send' in effect) {
      const answered = books.answer(effect.send)
      // Lost on the way back (posted or refused all the same), or not.
      if (lose) give({ failed: 'offline' }, 'answer lost')
      else {
        if ('posted' in answered) run.answeredOn.set(answered.posted.number, run.page)
        give(answered)
      }
    } else if ('layout' in effect) {
      lastLaid = { number: effect.layout.number, original: !effect.layout.duplicate }
      give({ laid: laid(effect.layout), typing: rnd() < 0.2 })
    } else if ('print' in effect) {
      if (lastLaid) handed(lastLaid)
      give('printing')
    } else if ('reload' in effect) {
      give({ catalogue: books.catalogue() })
    } else if ('closeOrder' in effect || 'releaseOrder' in effect || 'sellFrom' in effect) {
      // none at this counter
    }
  }
  const handed = (print: { number: string; original: boolean }) => {
    run.printed.add(print.number)
    toTell.push([print.number, print.original])
  }

  const tell = () => {
    const [number, original] = toTell.shift()!
    const printed = rnd() < 0.8
    const reason = printed ? undefined : pick(['cancelled', 'held', 'refused'])
    if (original && (printed || reason === 'held')) run.originals.set(number, (run.originals.get(number) ?? 0) + 1)
    give({ outcome: { printed, reason } }, `outcome ${number} ${printed ? 'printed' : reason}`)
  }
  // What may come next, each with its weight.
  const actions = (): [number, () => void][] => {
    const m = till.m
    const out: [number, () => void][] = [
      [30, () => scan(rnd() < 0.06 ? UNKNOWN : pick(CODES))],
      [6, () => give({ input: { key: pick(['F8', 'F9']) } })],
      [10, () => give({ input: { key: 'F10' } })],
      [3, () => give({ input: { key: 'F12' } })],
      [1.5, () => {
        // A catalogue change: the bottle dearer, the counter told when its own page made it.
        books.version++
        books.price += 5
        if (rnd() < 0.5) give('stale')
      }],
      [1.5, () => {
        // The clock moves past the window of every sale so far.
        books.clockMoved = true
        books.movedAt = till.clock
        till.clock += 8 * 86_400_000
      }],
      [2, () => {
        // The page reloads: what it kept builds the next, the answers on
        // their way lost, the outcomes of its prints told to no one.
        const kept = JSON.parse(JSON.stringify(till.machine.kept())) as KeptCounter
        const clock = till.clock
        run.steps.push('reload')
        run.page++
        toTell = []
        till = new Till(books.catalogue(), kept)
        till.clock = clock
      }],
    ]
    if (m.sale.at === 'paying') {
      out.push([12, () => give({ pay: { payments: cash(m.sale.at === 'paying' ? m.sale.checkout.total : '0'), receipt: receiptOf() } }, 'pay')])
      out.push([2, () => give('cancel')])
    }
    if (m.sheet) {
      // The sheet shown prints as it opens; then it is closed, or typed over.
      if (m.printing?.step === 'sheet') {
        const p = m.printing
        out.push([8, () => (handed(p), give('printing'))])
      } else {
        out.push([3, () => give({ sheetClosed: { typed: false } })])
        out.push([3, () => (give({ sheetClosed: { typed: true } }), scan(pick(CODES)))])
      }
    }
    if (till.open.length > 0) out.push([25, () => answer(pick(till.open), rnd() < 0.25)])
    if (toTell.length > 0) out.push([6, tell])
    return out
  }
  for (let i = 0; i < steps; i++) {
    const choices = actions()
    let r = rnd() * choices.reduce((n, [w]) => n + w, 0)
    for (const [w, act] of choices) {
      r -= w
      if (r <= 0) {
        act()
        break
      }
    }
  }

  // Everything answered, sales pending sent again, sheets closed, outcomes told.
  for (let i = 0; i < 400; i++) {
    const m = till.m
    if (toTell.length > 0) {
      const [number, original] = toTell.shift()!
      if (original) run.originals.set(number, (run.originals.get(number) ?? 0) + 1)
      give({ outcome: { printed: true } })
    } else if (m.sheet && m.printing?.step === 'sheet') {
      handed(m.printing)
      give('printing')
    } else if (m.sheet) give({ sheetClosed: { typed: false } })
    else if (till.open.length > 0) answer(till.open[0], false)
    else if (m.sale.at === 'paying') give({ pay: { payments: cash(m.sale.checkout.total), receipt: receiptOf() } }, 'pay')
    else if (m.sale.at === 'pending') give({ input: { key: 'F10' } })
    else break
  }
  return { run, books, till }
}

function check(seed: number, steps?: number) {
  const { run, books, till } = play(seed, steps)
  try {
    holds(seed, run, books, till)
  } finally {
    for (const cart of books.carts) cart.free()
  }
}

function holds(seed: number, run: Run, books: Books, till: Till) {
  const m = till.m
  const where = () => `seed ${seed} (COUNTER_SEED=${seed}); last steps:\n  ${run.steps.slice(-25).join('\n  ')}`
  expect(m.sale.at, where()).toBe('none')
  expect(till.open, where()).toEqual([])
  // Every code taken is on one ticket, sold or not, or was said.
  let sold = 0
  for (const p of books.posted.values()) for (const [, qty] of p.stock) sold += Number(qty)
  const onTickets = unitsOf([till.machine.kept().cart.lines, ...till.machine.kept().held.map((t) => t.lines)])
  const waiting = m.waiting.reduce((n, i) => n + ('scan' in i ? (UNITS[i.scan]?.[1] ?? 0) : 0), 0)
  expect(sold + onTickets + waiting + run.said, where()).toBe(run.scanned)
  expect(run.sheetOver, `a sheet over the next sale; ${where()}`).toEqual([])
  // Each sale printed once as its original at most; once at least when its page lived on.
  for (const [number, n] of run.originals) expect(n, `${number} printed ${n} times as the original; ${where()}`).toBeLessThanOrEqual(1)
  for (const [number, page] of run.answeredOn) {
    if (page === run.page) expect(run.printed.has(number), `${number} answered on the last page, never printed; ${where()}`).toBe(true)
  }
}

describe('counter-time: random interleavings of the counter\'s events', () => {
  const only = process.env.COUNTER_SEED
  if (only) {
    it(`seed ${only}`, () => check(Number(only)))
    return
  }
  // In batches, each within the patience of a loaded machine.
  const runs = Number(process.env.COUNTER_RUNS ?? 2000)
  const batch = 500
  for (let from = 1; from <= runs; from += batch) {
    const to = Math.min(runs, from + batch - 1)
    it(`seeds ${from} to ${to} hold the counter's rules`, () => {
      for (let seed = from; seed <= to; seed++) check(seed)
    }, 120_000)
  }
})
