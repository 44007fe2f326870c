import { describe, expect, it } from 'vitest'

import {
  expenseTotals,
  hundredths,
  hundredthsText,
  joinMonth,
  monthNames,
  referenceKey,
  refusalKey,
  splitMonth,
} from '../../../src/screens/expenses/expenses'
import { errorText, hasKey, localeTag } from '../../../src/i18n/locale'

describe('expense totals in exact hundredths', () => {
  it.each([
    ['1500.5', 150050n],
    ['200.25', 20025n],
    ['200.259', 20025n], // a third decimal is ignored
    ['7', 700n],
    ['-1500.5', -150050n],
    ['-0.05', -5n],
    ['0.1', 10n],
  ])('%s is %i hundredths', (text, n) => {
    expect(hundredths(text)).toBe(n)
  })

  it.each([
    [170075n, '1700.75'],
    [5n, '0.05'],
    [-5n, '-0.05'],
    [-150050n, '-1500.50'],
    [0n, '0.00'],
  ])('%i hundredths are written %s', (n, text) => {
    expect(hundredthsText(n)).toBe(text)
  })

  it('sums per category in first-seen order and over the month', () => {
    const totals = expenseTotals([
      { category: 'fuel', amount: '1500.5' },
      { category: 'rent', amount: '45000.00' },
      { category: 'fuel', amount: '200.25' },
      { category: 'fuel', amount: '0.009' },
    ])
    expect(totals).toEqual({ categories: [['fuel', '1700.75'], ['rent', '45000.00']], total: '46700.75' })
    expect(expenseTotals([])).toEqual({ categories: [], total: '0.00' })
  })

  it('sums amounts beyond the precision of floating point exactly', () => {
    expect(expenseTotals([{ category: 'rent', amount: '90071992547409.91' }, { category: 'rent', amount: '0.01' }]).total).toBe(
      '90071992547409.92',
    )
  })
})

describe('expense form', () => {
  it.each([
    ['cash', undefined],
    ['cheque', 'pay.cheque_number'],
    ['transfer', 'account.transfer_ref'],
    ['cib', 'pay.card_ref'],
    ['edahabia', 'pay.card_ref'],
    ['baridimob', 'pay.card_ref'],
  ])('%s asks for the reference %s', (method, key) => {
    expect(referenceKey(method)).toBe(key)
  })
})

describe('refusals of the expense screen', () => {
  // Every word hub_record_expense and hub_expenses answer with, and one the
  // screen has never heard of.
  const words = [
    'login', 'not_allowed', 'currency', 'amount', 'due', 'method', 'command', 'conflict', 'no_cash_session',
    'cash_amount', 'period', 'category', 'label', 'details', 'failed', 'month', 'disk I/O error',
  ]
  it.each((['fr', 'ar', 'en'] as const).flatMap((lang) => words.map((word) => [lang, word] as const)))('%s: %s reads as a sentence', (lang, word) => {
    const key = refusalKey(word, hasKey)
    expect(hasKey(`err.${key}`)).toBe(true)
    expect(errorText(lang, key)).not.toMatch(/^[a-z_.]+$|I\/O/)
  })

  it('prefers the form\'s own sentence to the general one', () => {
    expect(refusalKey('not_allowed', hasKey)).toBe('expense.not_allowed')
    expect(refusalKey('login', hasKey)).toBe('login')
    expect(errorText('fr', refusalKey('due', hasKey))).toBe('Date d’échéance manquante ou non valable')
  })
})

describe('the month field', () => {
  it.each([
    ['2026-12', { year: 2026, month: 12 }],
    ['2027-01', { year: 2027, month: 1 }],
    ['2026-13', null],
    ['2026-00', null],
    ['2026-1', null],
    ['', null],
  ])('%s reads as %j', (text, month) => {
    expect(splitMonth(text)).toEqual(month)
  })

  it('writes a year and a month back as the month the list asks for', () => {
    expect([joinMonth(2026, 11), joinMonth(2027, 1)]).toEqual(['2026-11', '2027-01'])
  })

  // The page's language, whatever the system speaks.
  it.each([
    ['fr', 'janvier', 'décembre'],
    ['en', 'January', 'December'],
  ] as const)('names the months in %s', (lang, first, last) => {
    const names = monthNames(localeTag(lang))
    expect(names).toHaveLength(12)
    expect([names[0], names[11]]).toEqual([first, last])
  })

  it('names the months in Arabic letters in Arabic', () => {
    const names = monthNames(localeTag('ar'))
    expect(new Set(names).size).toBe(12)
    expect(names.every((n) => /^[\u0600-\u06ff ]+$/.test(n))).toBe(true)
  })
})
