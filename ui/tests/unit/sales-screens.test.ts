import { describe, expect, it } from 'vitest'

import type { DocumentRowDto } from '../../src/hub/sales'
import type { VariantDto } from '../../src/hub/variants'
import type { VanSheetLineDto } from '../../src/hub/warehouses'
import { levelLabel, translate } from '../../src/i18n/locale'
import {
  byStatus,
  emptyDeliveryForm,
  initialReturnForm,
  isPresent,
  methodsText,
  returnToSend,
  searchSales,
  statusCounts,
} from '../../src/screens/history/history'
import { newPromotion } from '../../src/screens/promotions/promotions'
import { emptyPurchaseForm, lastLevel, levelOption } from '../../src/screens/purchases/purchases'
import { families, previewText, variantLabels, variantProducts } from '../../src/screens/variants/variants'
import { addTransferLine, fillEnds, quantityIn, sheetEntries, vanCountLines } from '../../src/screens/warehouses/warehouses'

const row = (over: Partial<DocumentRowDto>): DocumentRowDto => ({
  document: 'd1', number: 'DFA-DEMO1-2026-000001', date: '2026-10-21', customer: null, total: '100.00',
  credited: '0.00', methods: ['cash'], status: 'paid', due: '0.00', ...over,
})

describe('sales history', () => {
  const rows = [
    row({ document: 'a', number: 'DFA-1', customer: 'Épicerie Amine', status: 'paid' }),
    row({ document: 'b', number: 'DFA-2', customer: 'Supérette El Amel', status: 'partial' }),
    row({ document: 'c', number: 'DFA-3', status: 'unpaid' }),
  ]
  it.each([
    ['', ['a', 'b', 'c']],
    ['epicerie', ['a']],
    ['dfa-2 AMEL', ['b']],
    ['amel dfa-1', []],
    ['zzz', []],
  ])('searching %j keeps %j', (q, kept) => expect(searchSales(rows, q).map((r) => r.document)).toEqual(kept))

  it('counts the statuses after the search, zero everywhere when nothing matches', () => {
    expect(statusCounts(rows)).toEqual({ all: 3, paid: 1, partial: 1, unpaid: 1 })
    expect(statusCounts(searchSales(rows, 'zzz'))).toEqual({ all: 0, paid: 0, partial: 0, unpaid: 0 })
    expect(byStatus(rows, 'partial').map((r) => r.document)).toEqual(['b'])
    expect(byStatus(rows, 'all')).toHaveLength(3)
  })

  it.each([
    ['0.00', false],
    ['0', false],
    ['', false],
    ['0.10', true],
    ['-5.00', true],
  ])('an amount of %j counts as present: %s', (a, present) => expect(isPresent(a)).toBe(present))

  it('names the methods, card networks under their own names', () => {
    const t = (k: string) => translate('fr', k)
    expect(methodsText(['cash', 'on_account'], t)).toBe('Espèces + Sur compte')
    expect(methodsText(['cheque', 'transfer', 'card', 'edahabia', 'cib', 'baridimob'], t)).toBe('Chèque + Virement + Carte + Edahabia + CIB + BaridiMob')
  })

  it.each([
    [null, ['on_account'], 'cash'],
    ['Épicerie Amine', ['cash', 'on_account'], 'account'],
    ['Épicerie Amine', ['cash'], 'cash'],
  ])('a return of a sale to %j paid by %j starts on %s', (customer, methods, refund) => {
    const lines = [{ line: 0, product: 'p', name_fr: 'x', name_ar: 'y', qty: '12' }, { line: 1, product: 'q', name_fr: 'x', name_ar: 'y', qty: '3' }]
    const form = initialReturnForm(row({ customer, methods }), lines)
    expect(form).toEqual({
      command: '', sale: 'd1', reason: '', amount: '', refund,
      lines: [{ line: 0, qty: '', returned: true }, { line: 1, qty: '', returned: true }], at_unix_secs: 0,
    })
  })

  it('sends only the lines with a quantity, and an empty list when all are blank', () => {
    const form = initialReturnForm(row({}), [{ line: 0, product: 'p', name_fr: '', name_ar: '', qty: '1' }, { line: 4, product: 'q', name_fr: '', name_ar: '', qty: '2' }])
    expect(returnToSend(form).lines).toEqual([])
    form.lines[1].qty = '1,5'
    form.lines[1].returned = false
    form.lines[0].qty = '  '
    expect(returnToSend(form).lines).toEqual([{ line: 4, qty: '1,5', returned: false }])
  })

  it('dates a delivery today in Algiers (UTC+1)', () => {
    expect(emptyDeliveryForm('s1', Date.UTC(2026, 9, 21, 22, 59)).day).toBe('2026-10-21')
    expect(emptyDeliveryForm('s1', Date.UTC(2026, 9, 21, 23, 30)).day).toBe('2026-10-22')
  })
})

describe('purchases', () => {
  it('starts on one empty line dated today at UTC+1, without a command id', () => {
    expect(emptyPurchaseForm(Date.UTC(2026, 9, 21, 23, 30))).toEqual({
      command: '', supplier: '', number: '', date: '2026-10-22', total: '', lines: [{ product: '', level: '', count: '', price: '' }],
    })
  })
  it.each([
    [[['U', '1'], ['C24', '24']], 'C24'],
    [[['U', '1']], 'U'],
    [[], ''],
    [undefined, ''],
  ] as const)('the default level of %j is %j', (levels, code) => expect(lastLevel(levels as never)).toBe(code))
  it('shows a level by its name, as the counter does, with its base units', () => {
    expect(levelOption(['carton', '12'], (code) => levelLabel('ar', code))).toBe('كرتونة (12)')
    expect(levelOption(['C24', '24'], (code) => levelLabel('fr', code))).toBe('C24 (24)')
  })
})

describe('promotions', () => {
  it('a new rule buys 10, gives 1, from today, no end, in force', () => {
    expect(newPromotion(Date.UTC(2026, 9, 21, 12))).toEqual({ id: '', product: '', level: '', buy: '10', free: '1', from: '2026-10-21', until: '', active: true })
  })
})

describe('variants', () => {
  it('crosses sizes and colours, dropping repeats whatever their case and separator', () => {
    expect(variantLabels('40, 41;40\n42', 'Noir، blanc,NOIR')).toEqual([
      '40 · Noir', '40 · blanc', '41 · Noir', '41 · blanc', '42 · Noir', '42 · blanc',
    ])
  })
  it.each([
    ['S, M, L', '', ['S', 'M', 'L']],
    ['', ' Bleu   ciel ,bleu CIEL', ['Bleu ciel']],
    [' , ;', '', []],
  ])('sizes %j and colours %j give %j', (s, c, out) => expect(variantLabels(s, c)).toEqual(out))

  it('counts up to 201 labels and previews the first 12', () => {
    const sizes = Array.from({ length: 67 }, (_, i) => String(i + 1)).join(',')
    expect(variantLabels(sizes, 'a,b,c')).toHaveLength(201)
    const labels = variantLabels(Array.from({ length: 13 }, (_, i) => `T${i}`).join(','), '')
    expect(previewText(labels)).toBe(`${labels.slice(0, 12).join(' | ')} …`)
    expect(previewText(labels.slice(0, 12))).toBe(labels.slice(0, 12).join(' | '))
  })

  it('tells variants from models and groups the families in order', () => {
    const v = (product: string, family: string): VariantDto => ({ product, family, label_fr: product, label_ar: product })
    const rows = [v('m1', 'm1'), v('a', 'm2'), v('b', 'm1'), v('c', 'm2')]
    expect([...variantProducts(rows)].sort()).toEqual(['a', 'b', 'c'])
    expect(families(rows).map((f) => [f.family, f.members.map((m) => m.product)])).toEqual([['m1', ['b']], ['m2', ['a', 'c']]])
  })
})

describe('warehouses', () => {
  it('reads a quantity per warehouse, 0 when absent', () => {
    expect(quantityIn({ by: [['w1', '12.5'], ['w2', '-3']] }, 'w2')).toBe('-3')
    expect(quantityIn({ by: [] }, 'w1')).toBe('0')
  })
  it('adds a product once, 1 of its last level', () => {
    const p = { product: 'p', levels: [['U', '1'], ['C6', '6']] as [string, string][] }
    const once = addTransferLine([], p)
    expect(once).toEqual([{ product: 'p', level: 'C6', count: '1' }])
    expect(addTransferLine(once, p)).toBe(once)
    expect(addTransferLine([], { product: 'q', levels: [] })).toEqual([{ product: 'q', level: '', count: '1' }])
  })
  it('fills the ends with the first two warehouses in use; one warehouse leaves the destination empty', () => {
    const w = (id: string) => ({ id, name: id, active: true, counter: false, van: false })
    const form = { from: '', to: '' }
    fillEnds(form, [w('a')])
    expect(form).toEqual({ from: 'a', to: '' })
    fillEnds(form, [w('a'), w('b')])
    expect(form).toEqual({ from: 'a', to: 'b' })
  })
  it('counts a van only when every line has a count; 0 counts', () => {
    const sheet: VanSheetLineDto[] = [
      { product: 'p', name_fr: '', name_ar: '', levels: [['U', '1'], ['P6', '6']], expected: '12' },
      { product: 'q', name_fr: '', name_ar: '', levels: [], expected: '0' },
    ]
    const entries = sheetEntries(sheet)
    expect(entries).toEqual({ p: { level: 'U', count: '' }, q: { level: '', count: '' } })
    entries.p.count = ' 10 '
    expect(vanCountLines(sheet, entries)).toBeUndefined()
    entries.q.count = '0'
    expect(vanCountLines(sheet, entries)).toEqual([
      { product: 'p', level: 'U', count: '10', expected: '12' },
      { product: 'q', level: '', count: '0', expected: '0' },
    ])
  })
})
