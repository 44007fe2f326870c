import { describe, expect, it } from 'vitest'

import type { DashboardDto } from '../../../src/hub/dashboard'
import type { StockDto, StockRowDto } from '../../../src/hub/stock'
import { hasAdvances, healthCounts, movePanel, panelOrder, SAMPLE_DASHBOARD, shortMonth, startSteps } from '../../../src/screens/dashboard/dashboard'

const row = (on_hand: string, over: Partial<StockRowDto> = {}): StockRowDto => ({
  product: on_hand,
  name_fr: 'x',
  name_ar: 'x',
  on_hand,
  negative: false,
  provisional: false,
  mismatch: false,
  low: false,
  minimum: null,
  unit_cost: null,
  value: null,
  fill: null,
  ...over,
})
const stockOf = (...rows: StockRowDto[]): StockDto => ({ rows, total_value: '0.00', currency: 'DZD', vat_classes: ['std'] })

describe('dashboard panels', () => {
  it.each([
    [['top', 'top', 'nope'], ['top', 'mix', 'health', 'week', 'months', 'low', 'out', 'cheques']],
    [[], ['mix', 'health', 'week', 'months', 'low', 'out', 'top', 'cheques']],
  ])('saved order %j', (saved, order) => expect(panelOrder(saved)).toEqual(order))

  it('a dragged panel takes the target\'s place in the full order', () => {
    expect(movePanel(panelOrder([]), 'cheques', 'mix')).toEqual(['cheques', 'mix', 'health', 'week', 'months', 'low', 'out', 'top'])
    expect(movePanel(panelOrder([]), 'mix', 'week')).toEqual(['health', 'week', 'mix', 'months', 'low', 'out', 'top', 'cheques'])
  })
})

describe('dashboard figures', () => {
  it('counts the stock health with floor per mille, all zero without items', () => {
    const h = healthCounts(stockOf(row('5'), row('0'), row('-0.0'), row('2', { low: true }), row('-3', { negative: true, low: true }), row('9')))
    expect([h.items, h.ok, h.low, h.out]).toEqual([6, 2, 1, 3])
    expect([h.permille(h.ok), h.permille(h.low), h.permille(h.out)]).toEqual([333, 166, 500])
    const none = healthCounts(stockOf())
    expect(none.permille(none.ok)).toBe(0)
  })

  it.each([
    ['0.00', false],
    ['0.50', true],
    ['30000.00', true],
    ['-0.00', false],
  ])('advances %j shown: %s', (text, shown) => expect(hasAdvances(text)).toBe(shown))

  it('names a month by its 15th, and keeps a text that is no month', () => {
    expect(shortMonth('2026-10', 'en-GB')).toBe('Oct')
    expect(shortMonth('2026-13', 'en-GB')).toBe('2026-13')
    expect(shortMonth('oct.', 'fr-DZ')).toBe('oct.')
  })
})

describe('getting started', () => {
  const dash = (over: Partial<DashboardDto> = {}): DashboardDto => ({
    ...SAMPLE_DASHBOARD,
    sales_count: 0,
    months: SAMPLE_DASHBOARD.months.map((m) => ({ ...m, permille: 0 })),
    ...over,
  })
  const probe = { customers: true, phone: false, staff: false }

  it('exists only with the dashboard, the stock and the probe', () => {
    expect(startSteps(undefined, stockOf(), probe)).toBeUndefined()
    expect(startSteps(dash(), undefined, probe)).toBeUndefined()
    expect(startSteps(dash(), stockOf(), undefined)).toBeUndefined()
  })

  it('marks each step from its own source', () => {
    const steps = startSteps(dash(), stockOf(row('1')), probe)!
    expect(steps.map((s) => [s.id, s.screen, s.done])).toEqual([
      ['products', 'stock', true],
      ['customers', 'partners', true],
      ['staff', 'staff', false],
      ['phone', 'phones', false],
      ['sale', 'counter', false],
    ])
    const sold = (over: Partial<DashboardDto>) => startSteps(dash(over), stockOf(), probe)!.at(-1)!.done
    expect(sold({ sales_count: 1 })).toBe(true)
    expect(sold({ months: [{ month: '2026-09', net: '10.00', permille: 1, negative: false }] })).toBe(true)
  })
})
