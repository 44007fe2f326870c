import { describe, expect, it } from 'vitest'

import type { CatalogueProductDto } from '../../../src/hub/catalogue'
import { barRuns, barViewBox, copiesOf, labelCss, labelDigits } from '../../../src/screens/stock/labels'
import { editorLines, lotsToSend, receiptNumber } from '../../../src/screens/stock/lots'
import { emptyProductForm, knownVat, productFormFrom, productFormToSend, returnableCount } from '../../../src/screens/stock/productForm'
import { firstLots } from '../../../src/screens/stock/stock'

describe('shelf labels', () => {
  it.each([
    ['1', 1],
    ['0', 0],
    ['', 0],
    ['1000', 0],
    ['999', 240],
    ['240', 240],
    ['12a', 0],
    [' 5', 0],
  ])('copies %j → %i', (text, n) => expect(copiesOf(text)).toBe(n))

  it('draws one rectangle per run of 1s', () => {
    expect(barRuns('1010011')).toEqual([
      { x: 0, width: 1 },
      { x: 2, width: 1 },
      { x: 5, width: 2 },
    ])
    expect(barRuns('000')).toEqual([])
  })

  // The drawing's box holds EAN-13's blank zones: 11 modules before the bars, 7 after.
  it.each([
    ['1010011', '-11 0 25 40'],
    ['1'.repeat(95), '-11 0 113 40'],
  ])('view box of %j', (modules, box) => expect(barViewBox(modules)).toBe(box))

  it.each([
    ['6130000000017', '6 130000 000017'],
    ['21234', '2 1234 '],
    ['', '  '],
  ])('digits of %j', (code, printed) => expect(labelDigits(code)).toBe(printed))

  it('puts the sheet part before the common part', () => {
    expect(labelCss('roll')).toMatch(/^@page \{ size: 50mm 30mm; margin: 0 \}.* \.label \{ box-sizing: border-box;/)
    expect(labelCss('a4')).toMatch(/^@page \{ size: A4; margin: 8mm \}.*repeat\(3, 1fr\).*svg \{ width: 44mm; height: 12mm \}$/)
  })
})

const item = (over: Partial<CatalogueProductDto> = {}): CatalogueProductDto => ({
  id: 'p1',
  name_fr: 'Eau',
  name_ar: 'ماء',
  vat: '',
  decimal: false,
  levels: [['U', '1'], ['C', '6']],
  prices: [{ level: 'U', min: '1', unit: '30.00' }],
  barcode_levels: [['6130000000017', 'U'], ['6130000000024', 'C'], ['6130000000031', 'C']],
  minimum: null,
  returnables: [['C', 'r1', 6]],
  on_hand: '12',
  ...over,
})

describe('product form', () => {
  it('shows the first barcode of a level and sends the others back as extras', () => {
    const form = productFormFrom(item())
    expect(form.levels).toEqual([
      { code: 'U', per: '1', barcode: '6130000000017' },
      { code: 'C', per: '6', barcode: '6130000000024' },
    ])
    expect(form.extra_barcodes).toEqual([['6130000000031', 'C']])
    expect([form.vat, form.minimum, form.id]).toEqual(['std', '', 'p1'])
    expect(form.returnables).toEqual([['C', 'r1', 6]])
    expect(productFormToSend(form).opened, 'the save carries what the form was opened from').toEqual(item())
    expect(emptyProductForm().opened).toBeUndefined()
  })

  it('a level without barcode shows none; a barcode on an unknown level stays an extra', () => {
    const form = productFormFrom(item({ barcode_levels: [['2000000000015', 'X']], minimum: '5', returnables: undefined }))
    expect(form.levels.map((l) => l.barcode)).toEqual(['', ''])
    expect(form.extra_barcodes).toEqual([['2000000000015', 'X']])
    expect(form.minimum).toBe('5')
    expect(form.returnables).toEqual([])
  })

  it('a single level takes the prices left on no level; blank prices are dropped', () => {
    const form = emptyProductForm()
    form.levels[0].code = 'U'
    form.prices = [
      { level: '', min: '1', unit: '25' },
      { level: '', min: '10', unit: '  ' },
    ]
    const sent = productFormToSend(form)
    expect(sent.prices).toEqual([{ level: 'U', min: '1', unit: '25' }])
    expect(form.prices[0].level, 'the working copy is untouched').toBe('')
    form.prices = [{ level: '', min: '1', unit: '' }]
    expect(productFormToSend(form).prices).toEqual([])
  })

  it('keeps prices on no level when there are several levels', () => {
    const form = emptyProductForm()
    form.levels = [{ code: 'U', per: '1', barcode: '' }, { code: 'C', per: '6', barcode: '' }]
    form.prices = [{ level: '', min: '1', unit: '25' }]
    expect(productFormToSend(form).prices[0].level).toBe('')
  })

  it.each([
    ['6', 6],
    ['123456', 123456],
    ['1234567', 0],
    ['', 0],
    ['-1', 0],
    ['2.5', 0],
  ])('returnable count %j → %i', (text, n) => expect(returnableCount(text)).toBe(n))

  // Only the pack's classes are offered: a stored class no sale can be priced
  // with shows the list's prompt, so the product has to be given one.
  it.each([
    ['std', ['std'], 'std'],
    ['reduit', ['std'], ''],
    ['', ['std'], ''],
    ['red', ['std', 'red'], 'red'],
  ] as const)('VAT class %j among %j → %j', (vat, classes, shown) => expect(knownVat(vat, classes)).toBe(shown))
})

describe('expiring lots box', () => {
  it.each([
    [0, 0, 0],
    [6, 6, 0],
    [10, 6, 4],
  ])('%i lots: %i listed, %i more said', (n, shown, more) => {
    const listed = firstLots(Array.from({ length: n }, (_, i) => i))
    expect([listed.shown.length, listed.more]).toEqual([shown, more])
    expect(listed.shown).toEqual(Array.from({ length: shown }, (_, i) => i))
  })
})

describe('lots editor', () => {
  it('splits a receipt without lots into one line of its whole quantity', () => {
    const lines = editorLines({ movement: 'm', qty: '120', number: null, date: null, lots: [] })
    expect(lines).toEqual([{ code: '', expiry: '', qty: '120' }])
    expect(lotsToSend(lines)).toEqual([])
  })

  it('corrects recorded lots, a null expiry becoming empty; sends only lines with a code and a quantity', () => {
    const lines = editorLines({
      movement: 'm',
      qty: '120',
      number: 'F1',
      date: '2026-10-01',
      lots: [{ code: 'L1', expiry: null, qty: '100' }, { code: 'L2', expiry: '2027-01-31', qty: '20' }],
    })
    expect(lines[0]).toEqual({ code: 'L1', expiry: '', qty: '100' })
    lines.push({ code: 'L3', expiry: '', qty: ' ' }, { code: ' ', expiry: '', qty: '5' })
    expect(lotsToSend(lines)).toEqual([
      { code: 'L1', expiry: '', qty: '100' },
      { code: 'L2', expiry: '2027-01-31', qty: '20' },
    ])
  })

  it.each([
    ['01a28490-c9f3-777d-97fc-ff33ffaccfd0:FA-LOTS-1', 'FA-LOTS-1'],
    ['FA:2026:12', 'FA:2026:12'],
    ['DFA-DEMO1-2026-000412', 'DFA-DEMO1-2026-000412'],
  ])('shows the receipt %j as %j', (stored, shown) => expect(receiptNumber(stored)).toBe(shown))
})
