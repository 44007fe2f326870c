import { describe, expect, it, vi } from 'vitest'

import { CONNECTION_LOST } from '../../src/hub/call'
import type { DeliveryDto, RunSheetDto } from '../../src/hub/deliveries'
import {
  addDays,
  canConfirm,
  deliveryNoteTicket,
  groupsOf,
  laneAccepts,
  lanesOf,
  moveForm,
  moveLabelKey,
  proposedDay,
  runSheetTicket,
  today,
} from '../../src/screens/deliveries/deliveries'
import { canSwitch, cleanSite, fileSize, newSwitchForm, switchToSend } from '../../src/screens/settings/settings'
import { restartWith, watchRestart } from '../../src/shared/restart'

const NBSP = '\u00a0'

describe('settings', () => {
  it.each([
    [1_572_864, '1.5 MB'],
    [1_048_576, '1.0 MB'],
    [1_048_575, '1024 KB'],
    [300, '1 KB'],
    [0, '1 KB'],
    [1536, '2 KB'],
  ])('a backup of %i bytes shows as %s', (bytes, text) => expect(fileSize(bytes)).toBe(text))

  it('sends the site upper-cased with letters and digits only, the prefixes as typed', () => {
    expect(cleanSite('dz-01 a')).toBe('DZ01A')
    expect(cleanSite('é-ß')).toBe('SS')
    const form = { ...newSwitchForm(), site: 'dz-01 a', invoice: 'fa ' }
    expect(switchToSend(form)).toEqual({ ...form, site: 'DZ01A', invoice: 'fa ' })
    expect(form.site).toBe('dz-01 a')
  })

  it.each([
    ['DZ01', true, true],
    ['   ', true, false],
    ['', true, false],
    ['DZ01', false, false],
  ])('switch with site %j and accountant %s is ready: %s', (site, accountant, ready) =>
    expect(canSwitch({ ...newSwitchForm(), site, accountant })).toBe(ready),
  )
})

describe('restarting actions', () => {
  it('a refusal comes back as its code and stops watching', async () => {
    vi.useFakeTimers()
    const reload = vi.fn()
    const code = await restartWith(() => Promise.reject('prefix'), reload)
    expect(code).toBe('prefix')
    await vi.advanceTimersByTimeAsync(5000)
    expect(reload).not.toHaveBeenCalled()
    vi.useRealTimers()
  })

  it('a connection lost as the program ends is the restart: it waits, then reloads', async () => {
    vi.useFakeTimers()
    const reload = vi.fn()
    let settled = false
    const ask = vi.fn(() => Promise.resolve(null))
    void restartWith(() => Promise.reject(CONNECTION_LOST), reload, ask).then(() => (settled = true))
    await vi.advanceTimersByTimeAsync(1000)
    expect(ask).toHaveBeenCalled()
    expect(reload).toHaveBeenCalledTimes(1)
    expect(settled).toBe(false)
    vi.useRealTimers()
  })

  it('waits through the old session and the outage, then sees nobody logged in', async () => {
    vi.useFakeTimers()
    const answers: (() => Promise<unknown>)[] = [
      () => Promise.resolve({ user: 'u', name: 'A', role: 'owner' }),
      () => Promise.reject(new TypeError('Failed to fetch')),
      () => Promise.resolve(null),
    ]
    const ask = vi.fn(() => answers.shift()!())
    const watch = watchRestart(ask, 1000)
    let back = false
    void watch.done.then(() => (back = true))
    await vi.advanceTimersByTimeAsync(2000)
    expect(back).toBe(false)
    await vi.advanceTimersByTimeAsync(1000)
    expect(back).toBe(true)
    expect(ask).toHaveBeenCalledTimes(3)
    vi.useRealTimers()
  })
})

const delivery = (over: Partial<DeliveryDto> = {}): DeliveryDto => ({
  id: 'd1', sale: 's1', number: 'FA-DEMO1-2026-000007', customer_name: 'Épicerie Nour', phone: '0550 12 34 56',
  address: '12 rue des Oliviers', note: '', day: '2026-10-21', driver: 'Karim', vehicle: '', status: 'planned', reason: '',
  total: '12500.00', due: '0.00', credited: '0.00', handed_out: [], customer_holds: [], ...over,
})

describe('deliveries', () => {
  it('days: today in Algiers, and n days later across months and years', () => {
    expect(today(new Date('2026-10-21T23:30:00Z'))).toBe('2026-10-22')
    expect(today(new Date('2026-10-21T22:59:00Z'))).toBe('2026-10-21')
    expect(addDays('2026-10-28', 6)).toBe('2026-11-03')
    expect(addDays('2026-12-29', 6)).toBe('2027-01-04')
  })

  it.each([
    ['on_the_way', 'planned', 'delivery.go'],
    ['delivered', 'on_the_way', 'delivery.delivered'],
    ['failed', 'on_the_way', 'delivery.failed'],
    ['cancelled', 'failed', 'delivery.cancel'],
    ['planned', 'planned', 'delivery.move'],
    ['planned', 'failed', 'delivery.again'],
    ['planned', 'cancelled', 'delivery.again'],
  ])('a move to %s from %s reads %s', (to, status, key) => expect(moveLabelKey(to, { status })).toBe(key))

  it('a move carries the reason only toward failed, the day and driver only toward planned', () => {
    const typed = { reason: 'Fermé', day: '2026-10-22', driver: 'Samir' }
    expect(moveForm({ id: 'd1' }, 'failed', typed)).toEqual({ id: 'd1', to: 'failed', reason: 'Fermé', day: '', driver: '' })
    expect(moveForm({ id: 'd1' }, 'planned', typed)).toEqual({ id: 'd1', to: 'planned', reason: '', day: '2026-10-22', driver: 'Samir' })
    expect(moveForm({ id: 'd1' }, 'delivered', typed)).toEqual({ id: 'd1', to: 'delivered', reason: '', day: '', driver: '' })
  })

  it('the dialog proposes a later day of the delivery, else today, and confirms only when complete', () => {
    expect(proposedDay('planned', { day: '2026-10-25' }, '2026-10-21')).toBe('2026-10-25')
    expect(proposedDay('planned', { day: '2026-10-19' }, '2026-10-21')).toBe('2026-10-21')
    expect(proposedDay('failed', { day: '2026-10-25' }, '2026-10-21')).toBe('')
    expect(canConfirm('failed', { reason: '  ', day: '', driver: '' })).toBe(false)
    expect(canConfirm('planned', { reason: '', day: '2026-10-21', driver: ' ' })).toBe(false)
    expect(canConfirm('planned', { reason: '', day: '', driver: 'Samir' })).toBe(false)
    expect(canConfirm('planned', { reason: '', day: '2026-10-21', driver: 'Samir' })).toBe(true)
    expect(canConfirm('delivered', { reason: '', day: '', driver: '' })).toBe(true)
  })

  it('groups by day and driver in first-occurrence order; lanes count all but cancelled', () => {
    const rows = [
      delivery({ id: 'a', driver: 'Samir' }),
      delivery({ id: 'b', driver: '' }),
      delivery({ id: 'c', driver: 'Samir', day: '2026-10-22' }),
      delivery({ id: 'd', driver: 'Samir', status: 'cancelled' }),
      delivery({ id: 'e', driver: 'Karim' }),
    ]
    expect(groupsOf(rows).map((g) => [g.day, g.driver, g.rows.map((r) => r.id).join('')])).toEqual([
      ['2026-10-21', 'Samir', 'ad'],
      ['2026-10-21', '', 'b'],
      ['2026-10-22', 'Samir', 'c'],
      ['2026-10-21', 'Karim', 'e'],
    ])
    expect(lanesOf(rows)).toEqual([
      { driver: 'Karim', count: 1 },
      { driver: 'Samir', count: 2 },
    ])
    // A lane takes another driver's replannable delivery, from a manager only.
    expect(laneAccepts({ driver: 'Karim', status: 'planned' }, 'Karim', true)).toBe(false)
    expect(laneAccepts({ driver: 'Karim', status: 'failed' }, 'Samir', true)).toBe(true)
    expect(laneAccepts({ driver: 'Karim', status: 'on_the_way' }, 'Samir', true)).toBe(false)
    expect(laneAccepts({ driver: 'Karim', status: 'planned' }, 'Samir', false)).toBe(false)
  })

  it('a delivery note with nothing due or credited has one total and only holds, received and signature', () => {
    const d = delivery({ customer_holds: [['Casier', 3]], handed_out: [['Bouteille 1 L', 12]] })
    const ticket = deliveryNoteTicket(d, [{ name: 'Eau 1,5 L', count: '6', level: 'pack' }, { name: 'Sucre', count: '2.5' }], 'ar')
    expect(ticket).toEqual({
      title: 'BON DE LIVRAISON',
      party: [['Client', 'Épicerie Nour'], ['Tél', '0550 12 34 56'], ['Adresse', '12 rue des Oliviers'], ['Livreur', 'Karim']],
      number: 'Vente FA-DEMO1-2026-000007',
      date: '21/10/2026',
      lines: [
        { description: 'Eau 1,5 L', detail: '6 Pack', amount: '' },
        { description: 'Sucre', detail: '2,5 u.', amount: '' },
        { description: 'Consignes remises : Bouteille 1 L', detail: '× 12', amount: '' },
      ],
      totals: [['Total TTC', `12\u202f500,00${NBSP}DA`, true]],
      payments: [['Consignes chez le client : Casier', '3'], ['Reçu par', '______________'], ['Signature', '______________']],
      duplicate: false,
      lang: 'fr',
    })
  })

  // The sheet names each packaging as the A4 invoice of the same sale does,
  // in the sheet's language (Arabic takes the French sheet).
  it.each([
    ['fr', 'piece', '10 Pièce'],
    ['ar', 'piece', '10 Pièce'],
    ['en', 'piece', '10 Piece'],
    ['fr', 'can', '10 Bidon'],
    ['en', 'can', '10 Jerrycan'],
    ['fr', 'palette-x', '10 palette-x'],
    ['en', undefined, '10 u.'],
  ] as const)('a delivery note in %s writes level %s as %s', (lang, level, detail) => {
    expect(deliveryNoteTicket(delivery(), [{ name: 'Eau', count: '10', level }], lang).lines[0].detail).toBe(detail)
  })

  it('an English delivery note writes its colons without the French blank', () => {
    const d = delivery({ customer_holds: [['Crate', 3]], handed_out: [['Bottle 1 L', 12]] })
    const ticket = deliveryNoteTicket(d, [], 'en')
    expect(ticket.lang).toBe('en')
    expect(ticket.lines[0].description).toBe('Returnables handed out: Bottle 1 L')
    expect(ticket.payments[0][0]).toBe('Returnables at the customer: Crate')
    expect(runSheetTicket({ day: '2026-10-21', driver: 'Samir', to_collect: '0', deliveries: [] }, 'en').lang).toBe('en')
  })

  it('an English delivery note shows what is due and the credit notes', () => {
    const ticket = deliveryNoteTicket(delivery({ due: '2500.00', credited: '1000.50' }), [], 'en')
    expect(ticket.title).toBe('DELIVERY NOTE')
    expect(ticket.totals).toEqual([
      ['Total incl. tax', `12,500.00${NBSP}DA`, true],
      ['Credit notes', `\u2212 1,000.50${NBSP}DA`, false],
    ])
    expect(ticket.payments[0]).toEqual(['Left to pay', `2,500.00${NBSP}DA`])
  })

  it('a run sheet numbers its deliveries and totals what to collect', () => {
    const sheet: RunSheetDto = {
      day: '2026-10-21',
      driver: 'Samir',
      to_collect: '4000.00',
      deliveries: [
        delivery({ number: 'A1', customer_name: 'Nour', vehicle: '', due: '4000.00', customer_holds: [['Casier', 2]] }),
        delivery({ number: 'A2', customer_name: 'Amel', address: '', phone: '', vehicle: '12345-116-16' }),
      ],
    }
    expect(runSheetTicket(sheet, 'fr')).toEqual({
      title: 'FEUILLE DE TOURNÉE',
      party: [['Livreur', 'Samir'], ['Véhicule', '12345-116-16']],
      number: '2 livraisons',
      date: '21/10/2026',
      lines: [
        { description: '1. A1 · Nour', detail: '12 rue des Oliviers · 0550 12 34 56 · Casier × 2', amount: `4\u202f000,00${NBSP}DA` },
        { description: '2. A2 · Amel', detail: '', amount: '' },
      ],
      totals: [['À encaisser', `4\u202f000,00${NBSP}DA`, true]],
      payments: [],
      duplicate: false,
      lang: 'fr',
    })
  })
})

import type { OrderDto } from '../../src/hub/orders'
import type { PhoneDto } from '../../src/hub/phones'
import { methodLabel, receiptText, receivedNotice, refusalCode } from '../../src/screens/collections/collections'
import { clampZoom, imageType, photoBytes, receivedText, rotate, wheelZoom, zoomIn, zoomLabel, zoomOut } from '../../src/screens/entry/entry'
import { handledSource, isHandledOrder, isOpenOrder, passesLimit, receivedTime, sourceLabel } from '../../src/screens/orders/orders'
import { activeIds, countdown, newPhoneAppeared } from '../../src/screens/phones/phones'
import { translate } from '../../src/i18n/locale'

const tFr = (key: string) => translate('fr', key)
const order = (over: Partial<OrderDto> = {}): OrderDto => ({
  id: 'o1', phone: '0661 00 11 22', customer: 'Épicerie Nour', customer_id: null, online: false, van_id: null, collected: null,
  note: '', lines: [], state: 'pending', sale_number: null, reason: null, received_at: '2026-10-21T08:30:00Z', ...over,
})

describe('orders and collections', () => {
  const vans = new Map([['v1', 'Camion 1']])
  it.each([
    [order(), 'Prise par \u20660661 00 11 22\u2069'],
    [order({ phone: null }), 'Prise par —'],
    [order({ online: true }), 'En ligne'],
    [order({ van_id: 'v1' }), 'Vente camion · Camion 1 · sur le compte'],
    [order({ van_id: 'v1', collected: { method: 'none', amount: '0.00' } }), 'Vente camion · Camion 1 · sur le compte'],
    [order({ van_id: 'v1', collected: { method: 'cash', amount: '1500.00' } }), `Vente camion · Camion 1 · espèces 1\u202f500,00${NBSP}DA`],
    [order({ van_id: 'v9', collected: { method: 'cheque', amount: '200.00', number: '7' } }), `Vente camion · — · chèque 200,00${NBSP}DA`],
  ])('source of %#', (o, text) => expect(sourceLabel(o, vans, tFr, 'fr')).toBe(text))

  it('sorts open and handled orders, and names a handled order by its source', () => {
    expect(['pending', 'receiving', 'served', 'refused', 'lost'].map((state) => [isOpenOrder({ state }), isHandledOrder({ state })])).toEqual([
      [true, false], [true, false], [false, true], [false, true], [false, false],
    ])
    expect([order({ van_id: 'v1', online: true }), order({ online: true }), order({ phone: null })].map((o) => handledSource(o, tFr))).toEqual([
      'Vente camion', 'En ligne', '—',
    ])
  })

  // A van order on account says beforehand that its sale passes the customer's limit.
  it.each([
    ['limit passed', { terms: 'limit', limit: '100.00', balance: '0.00' }, { method: 'none', amount: '180.00' }, true],
    ['limit reached, not passed', { terms: 'limit', limit: '180.00', balance: '0.00' }, { method: 'none', amount: '180.00' }, false],
    ['a debt already there', { terms: 'limit', limit: '200', balance: '20.5' }, { method: 'none', amount: '180.00' }, true],
    ['cash only', { terms: 'cash_only', limit: null, balance: '0.00' }, { method: 'none', amount: '1.00' }, true],
    ['unlimited', { terms: 'unlimited', limit: null, balance: '0.00' }, { method: 'none', amount: '1.00' }, false],
    ['paid cash to the rep', { terms: 'limit', limit: '100.00', balance: '0.00' }, { method: 'cash', amount: '180.00' }, false],
    ['no amount said', { terms: 'limit', limit: '100.00', balance: '0.00' }, { method: 'none', amount: '' }, false],
  ] as const)('%s', (_, credit, collected, passes) =>
    expect(passesLimit(order({ van_id: 'v1', collected: { ...collected } }), { ...credit })).toBe(passes),
  )
  it('says nothing for an order that is not a van\'s, or a customer not read', () => {
    const c = { terms: 'cash_only' as const, limit: null, balance: '0.00' }
    expect(passesLimit(order({ collected: { method: 'none', amount: '1.00' } }), c)).toBe(false)
    expect(passesLimit(order({ van_id: 'v1', collected: { method: 'none', amount: '1.00' } }), undefined)).toBe(false)
  })

  it('shows reception times in Algiers time, and an unreadable one as it came', () => {
    // 08:30 UTC is 9:30 in Algiers.
    expect(receivedTime('2026-10-21T08:30:00Z', 'fr')).toBe('21/10/2026 09:30')
    expect(receivedTime('2026-10-21T12:30:00Z', 'ar')).toMatch(/13:30/)
    expect(receivedTime('2026-10-21T23:30:00Z', 'en')).toMatch(/^22\/10\/2026/)
    expect(receivedTime('hier', 'fr')).toBe('hier')
    expect(receivedTime(null, 'fr')).toBe('')
  })

  it.each([
    [{ kind: 'cash' }, 'Espèces'],
    [{ kind: 'cheque', number: '0012345', bank: 'BNA', due: '2026-11-02' }, 'Chèque 0012345 · BNA · échéance 02/11/2026'],
    [{ kind: 'cib', network: 'CIB', reference: 'R-77' }, 'CIB R-77'],
  ])('collection method %#', (m, text) => expect(methodLabel(m, tFr)).toBe(text))

  const collected = { customer: 'Épicerie Nour', method: { kind: 'cheque' as const, number: '0012345', bank: 'BNA', due: '2026-11-02' } }
  const receiptId = '01a28736-5bdc-7f2d-8d2d-0dbb01010eff'

  it.each([
    ['amount', '90000000000000000.00', 'ceiling'],
    ['amount', '100000000000.001', 'ceiling'],
    ['amount', '100000000000.00', 'amount'], // at the ceiling: refused for its currency, not its size
    ['amount', '12,50', 'amount'],
    ['amount', '-5.00', 'amount'],
    ['customer', '90000000000000000.00', 'customer'],
  ])('refused %s for %s reads as %s', (code, amount, shown) => expect(refusalCode(code, { amount })).toBe(shown))

  it('a receipt the relay was not told of says so', () => {
    expect(receivedNotice({ number: 'RC-1', replayed: false, closed: true }, collected, tFr)).toBe('Reçu : RC-1')
    expect(receivedNotice({ number: 'RC-1', replayed: true, closed: false }, collected, tFr)).toBe(
      'Reçu : RC-1 · le serveur n’a pas été prévenu : recevez-le encore une fois plus tard (aucun double encaissement)',
    )
  })

  it.each([
    ['RC-1', 'RC-1'],
    [receiptId, 'Chèque 0012345 · BNA · échéance 02/11/2026'],
    [null, 'Chèque 0012345 · BNA · échéance 02/11/2026'],
  ])('a receipt numbered %s reads %s', (number, text) => expect(receiptText(number, collected, tFr)).toBe(text))

  it('a receipt keyed by a bare id is told by its customer and method', () => {
    expect(receivedNotice({ number: receiptId, replayed: false, closed: true }, collected, tFr)).toBe(
      'Reçu : Épicerie Nour · Chèque 0012345 · BNA · échéance 02/11/2026',
    )
  })
})

describe('phones and data entry', () => {
  it.each([
    [600, '10:00'],
    [539, '8:59'],
    [545, '9:05'],
    [0, '0:00'],
    [-3, '0:00'],
  ])('%i seconds count down as %s', (s, text) => expect(countdown(s)).toBe(text))

  it('a code closes only when an active phone appears that was not active at issue', () => {
    const phone = (id: string, revoked = false): PhoneDto => ({ id, name: null, revoked, role: 'phone' })
    const before = activeIds([phone('a'), phone('b', true)])
    expect([...before]).toEqual(['a'])
    expect(newPhoneAppeared([phone('a'), phone('b', true)], before)).toBe(false)
    expect(newPhoneAppeared([phone('a'), phone('b', true), phone('c', true)], before)).toBe(false)
    expect(newPhoneAppeared([phone('a'), phone('b', true), phone('c')], before)).toBe(true)
  })

  it('the viewer zooms within 0.5 to 6 and turns by quarters', () => {
    // Eight steps of 1.25 make 5.96; the ninth stops at 6.
    let z = 1
    for (let i = 0; i < 8; i++) z = zoomIn(z)
    expect(zoomLabel(z)).toBe('596 %')
    z = zoomIn(z)
    expect(z).toBe(6)
    expect(zoomIn(z)).toBe(6)
    expect(zoomLabel(z)).toBe('600 %')
    expect(zoomLabel(zoomIn(1))).toBe('125 %')
    expect(zoomOut(0.55)).toBe(0.5)
    expect(clampZoom(0.1)).toBe(0.5)
    expect(wheelZoom(1, -100)).toBeCloseTo(1.15)
    expect(wheelZoom(1, 100)).toBeCloseTo(1 / 1.15)
    expect([0, 90, 180, 270].map(rotate)).toEqual([90, 180, 270, 0])
  })

  it('takes the photo as raw bytes, byte values or base64, and knows PNG from JPEG', () => {
    const png = [0x89, 0x50, 0x4e, 0x47, 1]
    expect(photoBytes(png)).toEqual(Uint8Array.from(png))
    expect(photoBytes(Uint8Array.from(png).buffer)).toEqual(Uint8Array.from(png))
    expect(photoBytes(btoa('\xff\xd8\xff\xe0'))).toEqual(Uint8Array.from([0xff, 0xd8, 0xff, 0xe0]))
    expect(photoBytes({ bytes: 1 })).toBeUndefined()
    expect(photoBytes([300])).toBeUndefined()
    expect(imageType(Uint8Array.from(png))).toBe('image/png')
    expect(imageType(Uint8Array.from([0xff, 0xd8, 0xff]))).toBe('image/jpeg')
    expect(imageType(Uint8Array.from([0x3c, 0x73]))).toBeUndefined()
    expect(receivedText('2026-10-21T09:14:00Z')).toBe('2026-10-21 09:14:00Z')
    expect(receivedText(null)).toBe('')
  })
})
