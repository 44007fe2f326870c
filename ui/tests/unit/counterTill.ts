// A counter's machine on the sample catalogue, its effects kept in order for
// the test to answer, as the screen's driver would: the tests of the
// counter's rules and its random interleavings drive it.
import type { SaleCommand, SalePostedDto, Tender } from '../../src/hub/counter'
import type { TicketDto, TicketTextLineDto } from '../../src/hub/tickets'
import type { KeptCounter } from '../../src/counter/keep'
import { CounterMachine, type Catalogue, type CounterEvent, type Effect, type Model, type Step } from '../../src/counter/machine'
import { SAMPLE_NAMES, SAMPLE_SNAPSHOT } from '../../src/counter/sample'
import { Counter } from '../../src/counter/session'

export const WATER = '6130000000011'
export const PACK = '6130000000028'
export const SACK = '6130000000035'
export const CAN = '6130000000042'
export const UNKNOWN = '6130000000999'
export const WATER_ID = SAMPLE_SNAPSHOT.products[0].id
export const SUGAR_ID = SAMPLE_SNAPSHOT.products[1].id
export const OIL_ID = SAMPLE_SNAPSHOT.products[2].id
export const OWN = '019ad000-0000-7000-8000-00000000aa01' // the counter's own warehouse
export const VAN = '019ad000-0000-7000-8000-00000000aa02'
export const NOW_MS = Date.UTC(2026, 11, 25, 10, 30)

type Snapshot = typeof SAMPLE_SNAPSHOT

// The sample with plenty on hand, its prices or products changed by `edit`.
export function snapshot(edit?: (s: Snapshot) => void): Snapshot {
  const s = JSON.parse(JSON.stringify(SAMPLE_SNAPSHOT)) as Snapshot
  s.on_hand = s.on_hand.map(([p]) => [p, '100000'])
  edit?.(s)
  return s
}

export function catalogue(s: Snapshot = snapshot(), over: Partial<Catalogue> = {}): Catalogue {
  return {
    cart: Counter.open(s),
    version: 7,
    warehouse: OWN,
    sellFrom: null,
    named: (text) => s.products.filter((p) => (SAMPLE_NAMES[p.id]?.[0] ?? '').toLowerCase().includes(text.toLowerCase())).map((p) => p.barcodes[0][0]),
    nameOf: (product) => (SAMPLE_NAMES[product] ? { fr: SAMPLE_NAMES[product][0], ar: SAMPLE_NAMES[product][1] } : undefined),
    ...over,
  }
}

export const receiptOf = (): TicketDto => ({ number: '', date: '', lines: [{ description: 'x', detail: '', amount: '' }], totals: [], payments: [], duplicate: false, rtl: false, lang: 'fr' })
export const cash = (amount: string): Tender[] => [{ cash: { amount } }]
export const laid = (ticket: TicketDto): TicketTextLineDto[] => [
  { text: `${ticket.number}${ticket.duplicate ? ' DUPLICATA' : ''}`, bold: false, end: null, center: false, rtl: false },
]

export class Till {
  machine: CounterMachine
  log: Effect[] = [] // every effect asked, in order
  open: Effect[] = [] // those not yet answered
  clock = NOW_MS

  constructor(cat: Catalogue = catalogue(), kept?: KeptCounter, outcomes = true) {
    this.machine = new CounterMachine(cat, { shell: true, outcomes, now: () => this.clock }, kept)
    this.record(this.machine.start())
  }
  get m(): Model {
    return this.machine.model
  }
  private record(effects: Effect[]) {
    this.log.push(...effects)
    this.open.push(...effects.filter((e) => !('keep' in e) && !('focus' in e) && !('field' in e)))
  }
  give(event: CounterEvent): Step {
    const step = this.machine.give(event)
    this.record(step.effects)
    return step
  }
  scan(code: string) {
    return this.give({ input: { scan: code } })
  }
  key(key: string) {
    return this.give({ input: { key } })
  }
  // The first unanswered effect of that kind, taken off the list.
  take<K extends string>(kind: K): Extract<Effect, Record<K, unknown>> | undefined {
    const at = this.open.findIndex((e) => kind in e)
    if (at < 0) return undefined
    return this.open.splice(at, 1)[0] as Extract<Effect, Record<K, unknown>>
  }
  has(kind: string): boolean {
    return this.open.some((e) => kind in e)
  }
  lines(): [string, string][] {
    return this.m.view.view.lines.map((l) => [l.product, l.count])
  }

  // F10, the payment asked, opened with no credit, confirmed in cash.
  pay(): void {
    this.key('F10')
    if (this.take('ask')) this.give({ credit: null })
    if (this.m.sale.at !== 'paying') return
    this.give({ pay: { payments: cash(this.m.sale.checkout.total), receipt: receiptOf() } })
  }
  // A command id, the keep's write settled: the sale goes.
  number(id: string): SaleCommand | undefined {
    for (let asked = this.take('ask'); asked; asked = this.take('ask')) {
      if (asked.ask === 'commandId') this.give({ commandId: id })
      else if (asked.ask === 'kept') this.give({ kept: true })
    }
    return this.take('send')?.send
  }
  // The sale's receipt laid out and printed with its outcome.
  printOut(printed = true, reason?: string): void {
    const layout = this.take('layout')
    if (!layout) return
    this.give({ laid: laid(layout.layout), typing: false })
    this.take('print')
    this.give('printing')
    this.give({ outcome: { printed, reason } })
  }
  // The books' answer to `sale`, posted under `number`.
  posted(sale: SaleCommand, number: string, warehouse = OWN, onHand: [string, string][] = []): SalePostedDto {
    void sale
    return { number, replayed: false, demo: true, on_hand: onHand, warehouse }
  }
}
