import { describe, expect, it } from 'vitest'

import { clampSelection, counterKey, holdsText, scannedLine } from '../../src/counter/keys'
import { matchCustomer, orderNotice } from '../../src/counter/order'
import { buildTenders, paymentsToSend, resultKey, settleInput, unreadableFault, type PayFields } from '../../src/counter/pay'
import { receiptFromSale, receiptFromView } from '../../src/counter/receipt'
import { burstReader } from '../../src/counter/scanBurst'
import { buildSaleCommand, isSaleRefusal, saleFailureText, sendFailedText } from '../../src/counter/sale'
import { CONNECTION_LOST } from '../../src/hub/call'
import type { CartView } from '../../src/counter/types'
import { formatAmount } from '../../src/i18n/format'
import { translate } from '../../src/i18n/locale'
import { initial, paletteCommands, syncLabel, syncTooltip, type PaletteContext } from '../../src/frame/palette'
import { tileHue } from '../../src/shared/tiles'

const NB = '\u00a0'
const NNB = '\u202f'

const view: CartView = {
  lines: [
    { product: 'p1', level: 'U', count: '3', unit: '50.00', net: '150.00', tier: 0, tier_min: '1', stock: { status: 'ok', short: '0' } },
    { product: 'p2', level: 'P6', count: '12', unit: '255.00', net: '3060.00', tier: 1, tier_min: '10', stock: { status: 'ok', short: '0' } },
  ],
  free: [{ product: 'p1', level: 'U', count: '1' }],
  totals: { net: '3210.00', tax: '642.00', gross: '3852.00', by_rate: [{ code: 'std', bps: 2000, tax: '642.00' }] },
  blocked: false,
  needs_approval: false,
}
const nameOf = (p: string) => ({ p1: 'Eau', p2: 'Lait' })[p] ?? p

describe('the receipt record from the cart at payment', () => {
  it('prints the cash handed over and the change with the currency\'s decimals, no stamp line when there is none', () => {
    const r = receiptFromView('', '', view, nameOf, { total_due: '3852.00', stamp: '0.00', change: '148.00', cash_kept: '3852.00' }, [{ cash: { amount: '4000' } }], 'fr')
    expect(r.lines).toEqual([
      { description: 'Eau', detail: '3 U × 50,00' + NB + 'DA', amount: '150,00' + NB + 'DA' },
      { description: 'Lait', detail: '12 P6 × 255,00' + NB + 'DA', amount: `3${NNB}060,00${NB}DA` },
      { description: 'Eau', detail: '1 U', amount: 'Gratuit (UG)' },
    ])
    expect(r.totals).toEqual([
      ['Total HT', `3${NNB}210,00${NB}DA`, false],
      ['TVA', `642,00${NB}DA`, false],
      ['Total TTC', `3${NNB}852,00${NB}DA`, true],
    ])
    expect(r.payments).toEqual([
      ['Espèces', `4${NNB}000,00${NB}DA`],
      ['Rendu', `148,00${NB}DA`],
    ])
    expect(r.duplicate).toBe(false)
    expect(r.rtl).toBe(false)
  })

  it('names card networks, numbers cheques, adds the stamp, and goes right to left in Arabic', () => {
    const tenders = [
      { cheque: { amount: '1000', number: '0012', bank: 'CPA', due: [2027, 1, 31] as [number, number, number] } },
      { card: { amount: '500', network: 'edahabia' as const, reference: 'T-9' } },
      { on_account: { amount: '2367' } },
    ]
    const r = receiptFromView('', '', view, nameOf, { total_due: '3867.00', stamp: '15.00', change: '0.00' }, tenders, 'ar')
    expect(r.rtl).toBe(true)
    expect(r.totals.map(([label]) => label)).toEqual(['المجموع خارج الرسم', 'الرسم على القيمة المضافة', 'حق الطابع', 'المجموع بكل الرسوم'])
    expect(r.payments.map(([label]) => label)).toEqual(['صك 0012', 'Edahabia T-9', 'على الحساب'])
    expect(r.payments.map(([, amount]) => amount)).toEqual(
      ['1\u202f000,00', '500,00', '2\u202f367,00'].map((a) => `\u2066${a}\u2069${NB}د.ج`),
    )
  })
})

describe('the receipt record of a stored sale', () => {
  it.each([
    ['en', ['Cheque 0012', 'Card', 'On account', 'voucher'], 'Lait'],
    ['fr', ['Chèque 0012', 'Carte', 'Sur compte', 'voucher'], 'Lait'],
    ['ar', ['صك 0012', 'بطاقة', 'على الحساب', 'voucher'], 'حليب'],
  ] as const)('%s: a duplicate without stamp or change', (lang, labels, name) => {
    const r = receiptFromSale('N-1', 'd', {
      lines: [{ name_fr: 'Lait', name_ar: 'حليب', level: 'U', count: '2', unit: '120.00', net: '240.00' }],
      free: [],
      net: '240.00',
      tax: '48.00',
      total: '288.00',
      payments: [
        { method: 'cheque', amount: '100.00', reference: '0012' },
        { method: 'card', amount: '50.00', reference: null },
        { method: 'on_account', amount: '100.00', reference: null },
        { method: 'voucher', amount: '38.00', reference: null },
      ],
    }, lang)
    expect(r.duplicate).toBe(true)
    expect(r.lines[0].description).toBe(name)
    expect(r.payments.map(([label]) => label)).toEqual(labels)
    expect(r.totals).toHaveLength(3)
  })
})

describe('the counter keys', () => {
  it.each([
    ['F6', true, { kind: 'next_level' }],
    ['F6', false, undefined],
    ['Delete', true, { kind: 'remove' }],
    ['Delete', false, undefined],
    ['F8', false, { kind: 'hold' }],
    ['F9', false, { kind: 'resume' }],
    ['F10', false, { kind: 'pay' }],
    ['F12', false, { kind: 'duplicate' }],
    ['ArrowDown', false, { kind: 'select', by: 1 }],
    ['ArrowUp', true, { kind: 'select', by: -1 }],
    ['Enter', true, undefined],
    ['F5', true, undefined],
  ] as const)('%s with lines %s', (key, lines, action) => {
    expect(counterKey(key, lines)).toEqual(action)
  })
  it('keeps the selection within the lines', () => {
    expect([clampSelection(5, 3), clampSelection(-1, 3), clampSelection(2, 0)]).toEqual([2, 0, 0])
  })
  it.each([
    ['the scan field with a code', { tagName: 'INPUT', value: '613' }, true],
    ['a quantity box', { tagName: 'INPUT', value: '3' }, true],
    ['an empty scan field', { tagName: 'INPUT', value: '' }, false],
    ['a button', { tagName: 'BUTTON', value: 'x' }, false],
    ['the page', null, false],
  ])('Delete in %s edits the field: %s', (_, el, edits) => {
    expect(holdsText(el)).toBe(edits)
  })
  const line = (product: string, level: string, count: string) => ({ ...view.lines[0], product, level, count })
  it.each([
    ['a new line', [line('a', 'U', '1'), line('b', 'U', '1')], [line('a', 'U', '1'), line('b', 'U', '1'), line('c', 'U', '1')], 2],
    ['a raised line', [line('a', 'U', '1'), line('b', 'U', '1')], [line('a', 'U', '2'), line('b', 'U', '1')], 0],
    ['another level of a product', [line('a', 'U', '1')], [line('a', 'U', '1'), line('a', 'P6', '1')], 1],
    ['nothing changed', [line('a', 'U', '1')], [line('a', 'U', '1')], undefined],
  ])('a scan that made %s selects it', (_, before, after, index) => {
    expect(scannedLine(before, after)).toBe(index)
  })
})

const fields = (over: Partial<PayFields> = {}): PayFields => ({
  cash: '',
  cheque: { amount: '', number: '', bank: '', due: '2027-01-31' },
  card: { network: 'cib', amount: '', reference: '' },
  onAccount: '',
  ...over,
})

describe('the payment dialog', () => {
  it.each([
    ['blanks of any width and a comma', fields({ cash: '1 000,5' }), [{ cash: { amount: '1000.5' } }]],
    ['four decimals are unreadable', fields({ cash: '1,2345' }), undefined],
    ['letters are unreadable', fields({ cash: '12a' }), undefined],
    ['a barcode scanned as cash passes the books\' ceiling', fields({ cash: '6139990000196' }), undefined],
    ['a card amount a thousandth above the ceiling', fields({ card: { network: 'cib', amount: '100 000 000 000,001', reference: 'R' } }), undefined],
    ['the ceiling itself', fields({ onAccount: '100000000000,00' }), [{ on_account: { amount: '100000000000.00' } }]],
    ['a cheque without a full due date', fields({ cheque: { amount: '10', number: '1', bank: 'B', due: '' } }), undefined],
    [
      'tenders in their fixed order',
      fields({ cash: '5', card: { network: 'baridimob', amount: '7', reference: 'R' }, cheque: { amount: '3', number: 'N', bank: 'B', due: '2027-02-01' }, onAccount: '9' }),
      [
        { cash: { amount: '5' } },
        { cheque: { amount: '3', number: 'N', bank: 'B', due: [2027, 2, 1] } },
        { card: { amount: '7', network: 'baridimob', reference: 'R' } },
        { on_account: { amount: '9' } },
      ],
    ],
  ])('%s', (_, f, tenders) => {
    expect(buildTenders(f, true)).toEqual(tenders)
  })

  // The day the date field was given, as it hands it on: a real day, or the text typed.
  it.each([
    ['a day that does not exist', fields({ cheque: { amount: '10', number: '1', bank: 'B', due: '31/02/2027' } }), 'due'],
    ['a year-first day that does not exist', fields({ cheque: { amount: '10', number: '1', bank: 'B', due: '2027-02-31' } }), 'due'],
    ['no day at all', fields({ cheque: { amount: '10', number: '1', bank: 'B', due: '' } }), 'due'],
    ['an unreadable cheque amount comes first', fields({ cheque: { amount: '1x', number: '1', bank: 'B', due: '31/02/2027' } }), 'bad_request'],
    ['a day without a cheque is no fault of it', fields({ cash: '1x', cheque: { amount: '', number: '', bank: '', due: '31/02/2027' } }), 'bad_request'],
  ])('%s: no tenders, the fault named %s', (_, f, fault) => {
    expect(buildTenders(f, true)).toBeUndefined()
    expect(unreadableFault(f)).toBe(fault)
  })

  // The on-account shortcut writes the missing amount as the page writes
  // every amount: it reads back in each language, and in English a comma
  // without groups after it is still a decimal comma.
  it.each(['fr', 'ar', 'en'] as const)('%s: an amount written as the page writes it reads back', (lang) => {
    expect(buildTenders(fields({ onAccount: formatAmount('6000.00', lang) }), true, lang)).toEqual([{ on_account: { amount: '6000.00' } }])
    expect(buildTenders(fields({ cash: '1,5' }), true, lang)).toEqual([{ cash: { amount: '1.5' } }])
  })

  it('offers no on-account tender without credit', () => {
    expect(buildTenders(fields({ onAccount: '9' }), false)).toEqual([])
  })

  it.each([
    [null, 'cash_only', '0'],
    [{ name: 'N', terms: 'limit', limit: '30000.00', balance: '100.00' }, '30000.00', '100.00'],
    [{ name: 'N', terms: 'limit', limit: null, balance: '0.00' }, '0', '0.00'],
    [{ name: 'N', terms: 'unlimited', limit: null, balance: '5.00' }, 'unlimited', '5.00'],
  ] as const)('credit %j settles with terms %s', (credit, terms, balance) => {
    expect(settleInput('10.00', '', [], credit)).toEqual({
      due: '10.00', currency: { code: 'DZD', exponent: 2 }, tenders: [], terms, balance, approved: false,
    })
  })

  it('sends the kept cash first, then the other tenders', () => {
    const tenders = [{ cash: { amount: '1000' } }, { card: { amount: '50', network: 'cib' as const, reference: 'x' } }]
    expect(paymentsToSend({ cash_kept: '900.00' }, tenders)).toEqual([{ cash: { amount: '900.00' } }, tenders[1]])
    expect(paymentsToSend({ cash_kept: '0.00' }, tenders)).toEqual([tenders[1]])
  })

  it.each([
    [{}, 'pay.change'],
    [{ error: 'short', missing: '5.00' }, 'pay.short'],
    [{ error: 'noncashover' }, 'pay.noncash_over'],
    [{ error: 'cheque' }, 'pay.cheque_incomplete'],
    [{ error: 'card' }, 'pay.card_incomplete'],
    [{ error: 'overallocated' }, 'pay.over_due'],
    [{ error: 'bad_request' }, 'pay.invalid'],
    [{ error: 'due' }, 'pay.due_fault'],
  ])('result %j reads %s', (result, key) => {
    expect(resultKey(result)).toBe(key)
  })
})

describe('telling a scanner from a person', () => {
  // Keys as [key, ms since the previous one]; the code read at the last Enter.
  it.each([
    ['an EAN-8 at 8 ms a key', [...'61233895'].map((k) => [k, 8]).concat([['Enter', 8]]), '61233895'],
    ['four digits is a code', [['4', 500], ['7', 5], ['1', 5], ['1', 5], ['Enter', 5]], '4711'],
    ['three digits is typing', [['4', 500], ['7', 5], ['1', 5], ['Enter', 5]], undefined],
    ['a person types', [...'2005'].map((k) => [k, 150]).concat([['Enter', 150]]), undefined],
    ['Enter long after the digits', [...'61233895'].map((k) => [k, 8]).concat([['Enter', 300]]), undefined],
    ['Shift held around each digit (AZERTY)', [...'6123'].flatMap((k) => [['Shift', 2], [k, 3]]).concat([['Enter', 6]]), '6123'],
    ['a letter breaks the run', [['1', 500], ['2', 5], ['a', 5], ['3', 5], ['4', 5], ['Enter', 5]], undefined],
    ['a slow digit starts a new run', [['9', 500], ['1', 400], ['2', 8], ['3', 8], ['4', 8], ['Enter', 8]], '1234'],
  ] as [string, [string, number][], string | undefined][])('%s', (_, keys, code) => {
    const reader = burstReader()
    let at = 1000
    let read: string | undefined
    for (const [key, gap] of keys) read = reader.key(key, (at += gap)).code
    expect(read).toBe(code)
  })
})

describe('sending the sale', () => {
  it('builds the command with payments and warehouse, in whole seconds', () => {
    const sale = buildSaleCommand('cmd', { total: '1.00', currency: 'DZD', customer: null, lines: [] }, [], 'van-1', 1_700_000_000_999, 7)
    expect(sale).toEqual({
      command: 'cmd',
      checkout: { total: '1.00', currency: 'DZD', customer: null, lines: [], payments: [], warehouse: 'van-1' },
      atUnixSecs: 1_700_000_000,
      catalogueVersion: 7,
    })
  })
  it.each([
    ['credit_limit', true],
    ['catalogue_changed', true],
    ['van', true],
    ['Sqlite("disk I/O error")', false],
    ['internal: x', false],
  ])('%s is a refusal: %s', (code, refusal) => {
    expect(isSaleRefusal(code)).toBe(refusal)
  })
  it('shows the dictionary text, else the refusal or failure text with the code', () => {
    const t = (k: string) => translate('fr', k)
    expect(saleFailureText('credit_limit', t)).toBe(translate('fr', 'err.credit_limit'))
    expect(saleFailureText('boom', t)).toBe(`${translate('fr', 'sale.failed')} (boom)`)
  })
  it.each(['fr', 'ar', 'en'] as const)('%s: a lost connection in the page\'s words, F10 still offered', (lang) => {
    const t = (k: string) => translate(lang, k)
    expect(saleFailureText(CONNECTION_LOST, t)).toBe(`${t('sale.failed')} (${t('err.offline')})`)
    expect(sendFailedText(CONNECTION_LOST, t)).toBe(`${t('sale.failed')} (${t('err.offline')})`)
  })
  it.each(['fr', 'ar', 'en'] as const)('%s: a full disk in the page\'s words, F10 still offered', (lang) => {
    const t = (k: string) => translate(lang, k)
    expect(isSaleRefusal('disk_full')).toBe(false)
    expect(saleFailureText('disk_full', t)).toBe(`${t('sale.failed')} (${t('err.disk_full')})`)
  })
})

describe('orders loaded into the cart', () => {
  const customers = [
    { id: 'c1', name: 'Épicerie  Nour ' },
    { id: 'c2', name: 'Café Atlas' },
    { id: 'c3', name: 'café atlas' },
  ]
  const order = (over: object) => ({ id: 'o', command: 'k', customer: '', lines: [], ...over })
  it.each([
    ['by id', { customer_id: 'c2', customer: 'x' }, 'c2'],
    ['by name, composed and folded', { customer: 'e\u0301picerie nour' }, 'c1'],
    ['two customers of one name', { customer: 'Café Atlas' }, undefined],
    ['an unknown id falls back to the name', { customer_id: 'zz', customer: 'Épicerie Nour' }, 'c1'],
  ])('%s', (_, over, id) => {
    expect(matchCustomer(order(over), customers)).toBe(id)
  })
  it('tells what a van representative collected', () => {
    const t = (k: string) => translate('fr', k)
    const money = (a: string) => `${a} DA`
    const cheque = order({ customer: 'Nour', van_id: 'v', collected: { method: 'cheque', amount: '10', number: '7', bank: 'BNA', due: '2027-01-02' } })
    expect(orderNotice(cheque, true, t, money)).toBe(`${t('orders.loaded')} Nour · ${t('van.collected_by_rep')} 10 DA (${t('van.cheque')} 7, BNA, 2027-01-02)`)
    expect(orderNotice(order({ customer: 'Nour', van_id: 'v', collected: {} }), false, t, money)).toBe(
      `${t('orders.loaded')} Nour · ${t('orders.pick_customer')} · ${t('van.on_account')}`,
    )
  })
})

describe('tiles', () => {
  it('hue is FNV-1a of the id modulo 360', () => {
    expect(tileHue('')).toBe(2166136261 % 360)
    expect(tileHue('a')).toBe(0xe40c292c % 360)
  })
})

describe('the palette and the sync badge', () => {
  const base: PaletteContext = {
    menu: ['counter', 'orders'],
    t: (k) => k,
    theme: 'light',
    savedOrder: false,
    session: true,
    drawerOpen: true,
    saleInProgress: false,
    language: 'fr',
    go: () => undefined,
    help: () => undefined,
    toggleTheme: () => undefined,
    resetNav: () => undefined,
    closeDrawer: () => undefined,
    logout: () => undefined,
    setLanguage: () => undefined,
  }
  it('lists the screens, the actions and the other languages in order', () => {
    expect(paletteCommands(base).map((c) => c.id)).toEqual(['go-counter', 'go-orders', 'help', 'theme', 'drawer', 'logout', 'lang-ar', 'lang-en'])
  })
  it('offers no language during a sale, and the menu reset only with a saved order', () => {
    const ids = paletteCommands({ ...base, saleInProgress: true, savedOrder: true, session: false }).map((c) => c.id)
    expect(ids).toEqual(['go-counter', 'go-orders', 'help', 'theme', 'nav-reset'])
  })
  it('tooltips end with the reassurance when offline', () => {
    const t = (k: string) => k
    expect(syncTooltip({ state: 'offline', pending: 2, rejected: 0, last_ok_ms: 5 }, t, () => '10:05')).toBe('sync.offline · sync.last_ok : 10:05 · sync.safe')
    expect(syncTooltip({ state: 'unknown', pending: 0, rejected: 0, last_ok_ms: null }, t, () => '')).toBe('')
  })
  it('a refused token says so and where to mend it (build)', () => {
    const t = (k: string) => k
    expect(syncTooltip({ state: 'unauthorized', pending: 1, rejected: 0, last_ok_ms: null }, t, () => '10:05')).toBe('sync.unauthorized · sync.unauthorized_hint')
  })
  it.each([
    ['unfit_url', undefined, 'sync.unfit_url', 'sync.unfit_url · sync.unfit_url_hint'],
    ['unfit_token', undefined, 'sync.unfit_token', 'sync.unfit_token · sync.unfit_token_hint'],
    ['waiting', 7, 'sync.waiting 16:20', 'sync.waiting 16:20 · sync.safe'],
  ])('settings to mend and the cloud\'s wait are said: %s', (state, wait, label, tooltip) => {
    const t = (k: string) => k
    const s = { state, pending: 1, rejected: 0, last_ok_ms: null, wait_until_ms: wait }
    expect(syncLabel(s, t, () => '16:20')).toBe(label)
    expect(syncTooltip(s, t, () => '16:20')).toBe(tooltip)
  })
})

describe("the user badge's first character", () => {
  it.each([
    ['Samira', 'S'],
    ['😀 Karim', '😀'],
    ['👩🏽‍💼 Amel', '👩🏽‍💼'],
    ['e\u0301lodie', 'e\u0301'],
    ['', ''],
  ])('%s', (name, first) => {
    expect(initial(name)).toBe(first)
  })
})
