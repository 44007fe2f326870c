import { describe, expect, it } from 'vitest'

import { businessMonth } from '../../../src/i18n/format'
import { monthChoices, rateLabel, vatFileName } from '../../../src/screens/vat/vat'

describe('VAT month choice', () => {
  it.each([
    ['2026-10', '2026-10', '2025-11'],
    ['2027-01', '2027-01', '2026-02'],
    ['2026-12', '2026-12', '2026-01'],
  ])('the twelve months ending with %s run from %s back to %s', (current, first, last) => {
    const months = monthChoices(current)
    expect(months).toHaveLength(12)
    expect(months[0]).toBe(first)
    expect(months[11]).toBe(last)
    expect(new Set(months).size).toBe(12)
  })

  it('January crosses into the year before, month by month', () => {
    expect(monthChoices('2027-01').slice(0, 3)).toEqual(['2027-01', '2026-12', '2026-11'])
  })

  it.each([
    ['2026-10-31T22:59:59Z', '2026-10'], // 23:59 in Algiers
    ['2026-10-31T23:00:00Z', '2026-11'], // midnight in Algiers, still October in UTC
    ['2026-12-31T23:30:00Z', '2027-01'],
  ])('the current month at %s is %s in Algiers', (instant, month) => {
    expect(businessMonth(Date.parse(instant))).toBe(month)
  })
})

describe('VAT rate label and file', () => {
  it.each([
    ['std', 2000, 'fr', 'std · 20,00 %'],
    ['N', 1900, 'en', 'N · 19.00 %'],
    ['R', 900, 'ar', 'R · 9,00 %'],
    ['X', 950, 'fr', 'X · 9,50 %'],
    ['X', 950, 'en', 'X · 9.50 %'],
    ['Z', 0, 'fr', 'Z · 0,00 %'],
    ['S', 5, 'ar', 'S · 0,05 %'],
  ] as const)('%s at %i bps in %s reads %s', (code, bps, lang, text) => {
    expect(rateLabel(code, bps, lang)).toBe(text)
  })

  it('names the file after the month', () => {
    expect(vatFileName('2026-10')).toBe('tva-2026-10.csv')
  })
})
