// The counter's rules, held on its machine (machine.ts) over a real counter
// session of the sample catalogue: each test names the rule it holds, and
// each order of events is made by answering the effects in that order.
import { beforeAll, describe, expect, it } from 'vitest'

import { keepWriter } from '../../src/counter/keepWriter'
import type { KeptCounter } from '../../src/counter/keep'
import { phaseOf } from '../../src/counter/machine'
import { saleDate, SALE_REFUSALS } from '../../src/counter/sale'
import { hasKey, translate } from '../../src/i18n/locale'
import { loadCounterModule } from './counterModule'
import { CAN, catalogue, NOW_MS, OWN, PACK, SACK, snapshot, Till, UNKNOWN, VAN, WATER, WATER_ID, OIL_ID } from './counterTill'

beforeAll(loadCounterModule)

// A till whose ticket holds two bottles, and the sale of it sent and waiting for its answer.
function sending(till = new Till()) {
  till.scan(WATER)
  till.scan(WATER)
  till.pay()
  const sale = till.number('019ad000-0000-7000-8000-0000000000c1')
  if (!sale) throw new Error('the sale did not go')
  return { till, sale }
}

describe('the keep before the send', () => {
  it('a sale goes out only once the keep holding it is written', () => {
    const till = new Till()
    till.scan(WATER)
    till.pay()
    expect(till.take('ask')).toEqual({ ask: 'commandId' })
    const numbered = till.give({ commandId: '019ad000-0000-7000-8000-0000000000c1' }).effects
    // Written first, then asked whether it is written; nothing sent yet.
    expect(numbered[0]).toEqual({ keep: 'now' })
    expect(numbered.some((e) => 'send' in e)).toBe(false)
    expect(till.machine.kept().pending?.command).toBe('019ad000-0000-7000-8000-0000000000c1')
    expect(till.machine.kept().receipt).toBeDefined()
    expect(till.has('send')).toBe(false)
    till.take('ask')
    till.give({ kept: true })
    expect(till.take('send')?.send.command).toBe('019ad000-0000-7000-8000-0000000000c1')
  })

  it('a sale kept from before a restart is sent again once its keep is written', () => {
    const { till, sale } = sending()
    const again = new Till(catalogue(), JSON.parse(JSON.stringify(till.machine.kept())) as KeptCounter)
    expect(phaseOf(again.m)).toBe('sending')
    expect(again.has('send')).toBe(false)
    again.take('ask')
    again.give({ kept: true })
    expect(again.take('send')?.send).toEqual(sale)
  })
})

describe("the keep's holding", () => {
  it('what the keep holds builds the same counter again: ticket, held tickets, the sale waiting, its receipt, the codes waiting', () => {
    const till = new Till()
    till.scan(SACK)
    till.key('F8')
    till.scan(CAN)
    till.key('F8')
    till.scan(WATER)
    till.scan(PACK)
    till.pay()
    till.number('019ad000-0000-7000-8000-0000000000c2')
    till.scan(CAN) // for the next customer
    const kept = JSON.parse(JSON.stringify(till.machine.kept())) as KeptCounter
    expect(kept.held.map((t) => t.lines.length)).toEqual([1, 1])
    expect(kept.waiting).toEqual([{ scan: CAN }])

    const again = new Till(catalogue(), kept)
    expect(again.lines()).toEqual(till.lines())
    expect(again.m.held).toEqual(till.m.held)
    expect(again.machine.kept()).toEqual(kept)
    // Answered, the codes waiting go on the next ticket; F9 resumes the held ones in order.
    again.take('ask')
    again.give({ kept: true })
    const sale = again.take('send')!.send
    again.give({ posted: again.posted(sale, 'F-1') })
    again.printOut()
    expect(again.lines()).toEqual([[OIL_ID, '1']])
    again.key('Delete')
    again.key('F9')
    expect(again.m.view.view.lines[0].level).toBe('sack')
  })
})

describe('the gate on a send in progress', () => {
  it.each<[string, (till: Till) => void, number, number]>([
    ['a scan waits for the next ticket', (t) => t.scan(CAN), 1, 2],
    ['F10 alone does nothing', (t) => t.key('F10'), 0, 2],
    ['F10 after a code waits to pay for it', (t) => (t.scan(CAN), t.key('F10')), 2, 2],
    ['a key waits', (t) => t.key('F8'), 1, 2],
    ['a tile picked waits', (t) => t.give({ input: { event: { scan: CAN } } }), 1, 2],
  ])('%s', (_, act, waiting, lines) => {
    const { till } = sending()
    act(till)
    expect(till.m.waiting.length).toBe(waiting)
    expect(till.m.view.view.lines[0].count).toBe('2')
    expect(till.m.view.view.lines.length).toBe(lines - 1)
    expect(till.has('ask')).toBe(false)
  })

  it('a sale whose answer was lost locks its ticket until F10 sends it again', () => {
    const { till, sale } = sending()
    till.give({ failed: 'offline' })
    expect(phaseOf(till.m)).toBe('pending')
    expect(till.scan(CAN).taken).toBe(false)
    expect(till.m.error).toEqual([{ key: 'sale.pending' }])
    till.key('F10')
    till.take('ask')
    till.give({ kept: true })
    expect(till.take('send')?.send).toEqual(sale)
  })
})

describe('which print outcomes count as queued, and the duplicate flag', () => {
  it.each<[string, boolean, string | undefined, boolean]>([
    ['printed', true, undefined, true],
    ['held in a queue', false, 'held', true],
    ['handed to a queue that did not confirm', false, 'unconfirmed', true],
    ['refused by the queue', false, 'refused', false],
    ['cancelled in the dialog', false, 'cancelled', false],
    ['its printer stopped', false, 'stopped', false],
    ['not sent behind another', false, 'waiting', false],
    ['no answer from the print system', false, 'no_answer', false],
  ])("the sale's own receipt %s: F12 prints a duplicate only when it will come out", (_, printed, reason, duplicate) => {
    const { till, sale } = sending()
    till.give({ posted: till.posted(sale, 'F-1') })
    till.printOut(printed, reason)
    till.key('F12')
    expect(till.take('layout')?.layout.duplicate).toBe(duplicate)
  })

  it('F12 during the send prints the new sale after its own receipt, as a duplicate once that printed', () => {
    const { till, sale } = sending()
    till.key('F12')
    till.give({ posted: till.posted(sale, 'F-2') })
    const own = till.take('layout')!.layout
    expect(own).toMatchObject({ number: 'F-2', duplicate: false })
    till.give({ laid: [], typing: false })
    // F12 waited with the next customer's input: the receipt printed without its sheet.
    expect(till.m.sheet).toBeUndefined()
    till.take('print')
    till.give('printing')
    // The copy is laid out once the window told how the first went.
    expect(till.has('layout')).toBe(false)
    till.give({ outcome: { printed: true } })
    expect(till.take('layout')?.layout).toMatchObject({ number: 'F-2', duplicate: true })
  })

  it('a receipt that did not print is said whatever the counter is doing', () => {
    const { till, sale } = sending()
    till.give({ posted: till.posted(sale, 'F-3') })
    till.take('layout')
    till.give({ laid: [], typing: false })
    till.give('printing')
    till.give({ sheetClosed: { typed: false } })
    // The next sale is on its way when the window says the first was cancelled.
    sending(till)
    till.give({ outcome: { printed: false, reason: 'cancelled' } })
    expect(phaseOf(till.m)).toBe('sending')
    expect(till.m.notPrinted).toBe('F-3')
    till.scan(CAN) // a scan meanwhile says nothing over it
    expect(till.m.notPrinted).toBe('F-3')
  })
})

describe('the conflict branch', () => {
  it.each<[string, string, boolean]>([
    ['a conflict', 'conflict', false],
    ['a sale sent again, refused in a way that does not say it was never posted', 'pack', true],
  ])('%s leaves no basket to be sold again', (_, code, resent) => {
    const { till } = sending()
    if (resent) {
      till.give({ failed: 'offline' })
      till.key('F10')
      till.take('ask')
      till.give({ kept: true })
      till.take('send')
    }
    till.give({ failed: code })
    expect(till.lines()).toEqual([])
    till.key('F10')
    expect(till.has('ask')).toBe(false)
  })

  it('a sale sent again and refused by the clock was never posted: its basket is back to be sold', () => {
    const { till } = sending()
    till.give({ failed: 'offline' })
    till.key('F10')
    till.take('ask')
    till.give({ kept: true })
    till.take('send')
    till.give({ failed: 'clock' })
    expect(till.lines()).toEqual([[WATER_ID, '2']])
    expect(till.m.error).toEqual([{ sale: 'clock' }])
  })
})

describe('the not-kept notice', () => {
  it('a write the store refuses is said once, until one is kept again', () => {
    const said: boolean[] = []
    let full = true
    const store = {
      getItem: () => null,
      removeItem: () => undefined,
      setItem: () => {
        if (full) throw new Error('full')
      },
    }
    const writer = keepWriter(store, () => 'u1', () => ({ warehouse: null, cart: { lines: [], customer: null }, held: [] }), (v) => said.push(v))
    writer.keep()
    writer.keep()
    expect(said).toEqual([true])
    full = false
    writer.keep()
    expect(said).toEqual([true, false])
  })
})

describe('the stock after a resend', () => {
  it.each<[string, string, boolean]>([
    ['of this counter\'s warehouse', OWN, true],
    ['of another warehouse (a van\'s, or the depot before a move)', VAN, false],
  ])('the figures of a sale\'s answer %s', (_, warehouse, taken) => {
    const { till, sale } = sending()
    till.give({ posted: till.posted(sale, 'F-5', warehouse, [[WATER_ID, '3']]) })
    till.printOut()
    till.scan(PACK)
    expect(till.m.view.view.lines[0].stock.status).toBe(taken ? 'short' : 'ok')
    expect(till.m.stale).toBe(!taken)
  })
})

describe('a refusal the books say with figures', () => {
  it("the books' stock of the lines they no longer cover shows what is short", () => {
    const { till } = sending()
    till.give({ failed: `stock:${WATER_ID}=1` })
    expect(till.m.view.view.lines[0].stock).toMatchObject({ status: 'short', short: '1' })
    expect(till.m.refused).toBe(`stock:${WATER_ID}=1`)
  })

  it('every refusal of a sale has words in the three languages', () => {
    for (const code of [...SALE_REFUSALS, 'stock']) for (const lang of ['fr', 'ar', 'en'] as const) expect(translate(lang, `err.${code}`), `${lang} ${code}`).not.toBe(`err.${code}`)
    expect(hasKey('err.clock')).toBe(true)
  })
})

describe('a catalogue change under the tickets', () => {
  const dearer = snapshot((s) => {
    s.prices.entries[0].breaks[0].unit = '55.00' // the bottle
    s.products = s.products.filter((p) => p.id !== OIL_ID) // the oil no longer sold
  })

  it.each([['catalogue_changed'], ['free']])('refused "%s": the ticket and a held one go into the new catalogue, what changed named, the refusal\'s own words said', (code) => {
    const till = new Till()
    till.scan(CAN)
    till.key('F8')
    till.scan(WATER)
    till.scan(CAN)
    till.pay()
    const sale = till.number('019ad000-0000-7000-8000-0000000000c3')!
    till.scan(PACK) // for the next ticket, waiting
    till.give({ failed: code })
    expect(till.take('reload')).toEqual({ reload: true })
    expect(phaseOf(till.m)).toBe('reloading')
    expect(till.m.catalogueNotice).toBe(code)
    till.give({ catalogue: catalogue(dearer) })
    expect(sale.checkout.total).toBe('1500.00')
    expect(till.lines()).toEqual([[WATER_ID, '1'], [WATER_ID, '1']])
    expect(till.m.view.view.lines.map((l) => l.level)).toEqual(['bottle', 'pack'])
    expect(till.m.repriced).toEqual([
      { ticket: 1, product: OIL_ID, level: 'can', name: { fr: 'Huile de table 5 L', ar: 'زيت المائدة 5 ل' } },
      { ticket: 0, product: OIL_ID, level: 'can', name: { fr: 'Huile de table 5 L', ar: 'زيت المائدة 5 ل' } },
      { ticket: 0, product: WATER_ID, level: 'bottle', name: { fr: 'Eau minérale 1,5 L', ar: 'مياه معدنية 1,5 ل' }, was: '50.00', now: '55.00' },
    ])
    expect(till.m.changedTotal).toEqual({ was: '1500.00', now: '66.00' })
    expect(till.m.catalogueNotice).toBe(code)
    // The cashier takes the payment again for the new total.
    till.key('F10')
    till.take('ask')
    till.give({ credit: null })
    expect(till.m.sale.at === 'paying' && till.m.sale.checkout.total).toBe('390.00')
  })

  it('a change taken at rest keeps the held tickets, and names what it took off them', () => {
    const till = new Till()
    till.scan(CAN)
    till.scan(WATER)
    till.key('F8')
    till.give('stale')
    till.take('reload')
    till.give({ catalogue: catalogue(dearer) })
    expect(till.m.view.held).toBe(1)
    expect(till.m.repriced.map((r) => [r.ticket, r.product])).toEqual([[1, OIL_ID]])
    till.key('F9')
    expect(till.lines()).toEqual([[WATER_ID, '1']])
  })
})

describe("the previous sale's sheet and the next customer", () => {
  it.each<[string, (till: Till) => void, boolean]>([
    ['nothing given meanwhile: the sheet shows it', () => undefined, true],
    ['a code given meanwhile: printed with no sheet over the next ticket', (t) => t.scan(CAN), false],
    ['a code and F10 given meanwhile: printed, then the payment for the next ticket', (t) => (t.scan(CAN), t.key('F10')), false],
  ])('%s', (_, meanwhile, sheet) => {
    const { till, sale } = sending()
    meanwhile(till)
    till.give({ posted: till.posted(sale, 'F-6') })
    // What came meanwhile waits for the receipt.
    expect(phaseOf(till.m)).toBe('answered')
    const layout = till.take('layout')!
    till.give({ laid: [], typing: false })
    expect(!!till.m.sheet).toBe(sheet)
    if (!sheet) expect(till.take('print')).toBeDefined()
    till.give('printing')
    if (!sheet) expect(till.lines()).toEqual([[OIL_ID, '1']])
    expect(layout.layout.date).toBe(saleDate(sale.atUnixSecs * 1000))
  })

  it('a scan being typed as the receipt comes back: printed with no sheet to take its keys', () => {
    const { till, sale } = sending()
    till.give({ posted: till.posted(sale, 'F-7') })
    till.take('layout')
    till.give({ laid: [], typing: true })
    expect(till.m.sheet).toBeUndefined()
    expect(till.take('print')).toBeDefined()
  })

  it('three codes typed as the answer comes back all reach the next ticket', () => {
    const { till, sale } = sending()
    till.scan(CAN)
    till.give({ posted: till.posted(sale, 'F-8') })
    till.scan(SACK)
    till.take('layout')
    till.give({ laid: [], typing: true })
    till.scan(PACK)
    till.give('printing')
    expect(till.lines().map(([, n]) => n)).toEqual(['1', '1', '1'])
    expect(till.m.error).toBeUndefined()
  })
})

describe("a resent sale's receipt", () => {
  it("shows the sale's own time, not the restart's", () => {
    const { till } = sending()
    till.give({ failed: 'offline' })
    const kept = JSON.parse(JSON.stringify(till.machine.kept())) as KeptCounter
    const again = new Till(catalogue(), kept)
    again.clock = NOW_MS + 15 * 3_600_000
    again.take('ask')
    again.give({ kept: true })
    again.give({ posted: again.posted(again.take('send')!.send, 'F-9') })
    expect(again.take('layout')?.layout.date).toBe(saleDate(NOW_MS))
  })
})

describe("an order's van", () => {
  const order = { id: 'o1', command: '019ad000-0000-7000-8000-0000000000d1', customer: 'Amel', van_id: VAN, lines: [{ product: WATER_ID, level: 'bottle', count: '3' }] }

  it('the counter sells from where it sold before once the order is sold, or detached', () => {
    for (const end of ['sold', 'detached']) {
      const till = new Till(catalogue(snapshot(), { sellFrom: VAN, warehouse: VAN }))
      till.give({ order, customer: undefined, returnTo: null })
      expect(till.m.order?.id).toBe('o1')
      if (end === 'sold') {
        till.pay()
        const sale = till.number('')!
        expect(sale.command).toBe(order.command)
        expect(sale.checkout.warehouse).toBe(VAN)
        till.give({ posted: till.posted(sale, 'F-10', VAN) })
        expect(till.take('closeOrder')).toEqual({ closeOrder: 'o1', served: 'F-10' })
      } else {
        till.give({ input: { event: 'clear' } })
        expect(till.take('releaseOrder')).toEqual({ releaseOrder: 'o1' })
      }
      expect(till.take('sellFrom')).toEqual({ sellFrom: null, refused: false })
      expect(phaseOf(till.m)).toBe('reloading')
    }
  })
})

describe('the ticket and the books', () => {
  it('a scan on no known code is said, and the ticket stays as it was', () => {
    const till = new Till()
    till.scan(WATER)
    expect(till.scan(UNKNOWN).taken).toBe(false)
    expect(till.m.error).toEqual([{ err: 'unknown_barcode' }])
    expect(till.lines()).toEqual([[WATER_ID, '1']])
  })
})

describe("the books' ceiling", () => {
  it.each([['999999999999'], ['100000001'], ['99999999.5']])('a count of %s typed on the ticket is refused as it is typed, the line as it was', (count) => {
    const till = new Till()
    till.scan(WATER)
    expect(till.give({ input: { event: { set_count: [0, count] } } }).taken).toBe(false)
    expect(till.m.error).toEqual([{ err: count.includes('.') ? 'count' : 'ceiling' }])
    expect(till.lines()).toEqual([[WATER_ID, '1']])
    expect(till.give({ input: { event: { set_count: [0, '100000000'] } } }).taken).toBe(true)
  })
})


describe('the keep before the send, through the driver and the window\'s keep', () => {
  it('the sale goes out only once the window says the keep holding it is on disk', async () => {
    const { CounterDriver } = await import('../../src/counter/driver')
    const { stationStore } = await import('../../src/counter/station')
    // The window's bridge, its answers to the keep's writes held until let go.
    const held: (() => void)[] = []
    const store = stationStore({
      postMessage: (text: string) => {
        const { cmd } = JSON.parse(text) as { cmd: string }
        if (cmd === 'window_kept') return Promise.resolve(JSON.stringify({ ok: true, value: {} }))
        return new Promise((done) => held.push(() => done(JSON.stringify({ ok: true, value: true }))))
      },
    })
    await store.ready
    const sent: string[] = []
    const till = new Till()
    const later = { frame: (run: () => void) => Number(setTimeout(run)), cancelFrame: (id: number) => clearTimeout(id), task: (run: () => void) => setTimeout(run), cancelTask: (id: ReturnType<typeof setTimeout>) => clearTimeout(id) }
    const writer = keepWriter(store, () => 'u1', () => till.machine.kept(), () => undefined, later)
    const driver = new CounterDriver(till.machine, {
      credit: async () => null,
      commandId: async () => '019ad000-0000-7000-8000-0000000000e1',
      keep: (how) => (how === 'now' ? writer.keep() : writer.soon()),
      kept: () => writer.settled(),
      send: async (sale) => {
        sent.push(sale.command)
        return { number: 'F-20', replayed: false, demo: true, on_hand: [], warehouse: OWN }
      },
      layout: async () => [],
      print: () => true,
      quiet: async () => undefined,
      closeOrder: async () => undefined,
      releaseOrder: () => undefined,
      reload: () => undefined,
      sellFrom: () => undefined,
      field: () => undefined,
      typing: () => false,
      focus: () => undefined,
      code: String,
    }, () => undefined)
    driver.give({ input: { scan: WATER } })
    driver.give({ input: { key: 'F10' } })
    await new Promise((r) => setTimeout(r))
    driver.give({ pay: { payments: [{ cash: { amount: '60.00' } }], receipt: { number: '', date: '', lines: [], totals: [], payments: [], duplicate: false } } })
    await new Promise((r) => setTimeout(r, 10))
    // Written, the window not yet answering: nothing sent.
    expect(JSON.parse(store.getItem('korva-counter:u1') ?? '{}').pending?.command).toBe('019ad000-0000-7000-8000-0000000000e1')
    expect(sent).toEqual([])
    for (const done of held.splice(0)) done()
    await new Promise((r) => setTimeout(r, 10))
    expect(sent).toEqual(['019ad000-0000-7000-8000-0000000000e1'])
  })
})
