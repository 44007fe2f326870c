import { describe, expect, it } from 'vitest'

import { closeStep, drawerFailure, isShort, zSpan, Z_ROWS } from '../../src/frame/drawer'
import { zTicket } from '../../src/frame/zTicket'
import { translate } from '../../src/i18n/locale'

describe('closing the drawer asks the counted cash twice', () => {
  it.each([
    ['first valid amount is kept as the check', undefined, '1 500,5', { kind: 'ask', check: '1500.5' }],
    ['blanks of every width and a decimal comma', undefined, '12\u00a0345\u202f678,90', { kind: 'ask', check: '12345678.90' }],
    ['the same amount closes', '1500.5', '1 500,50', { kind: 'close', amount: '1500.50' }],
    ['whole and two-decimal forms are one amount', '1500', '1500.00', { kind: 'close', amount: '1500.00' }],
    ['zero counted is an amount', '0', '0', { kind: 'close', amount: '0' }],
    ['another amount asks again', '1500.50', '1500.05', { kind: 'ask', check: '1500.05' }],
    ['a sign is refused', undefined, '-10', { kind: 'invalid' }],
    ['three decimals are refused', '1500', '1500,005', { kind: 'invalid' }],
    ['a second comma is refused', undefined, '1,500,00', { kind: 'invalid' }],
    ['empty is refused', '10', '', { kind: 'invalid' }],
  ] as const)('%s', (_, check, typed, step) => {
    expect(closeStep(check, typed)).toEqual(step)
  })
})

describe('refused openings and closes', () => {
  it.each([
    ['session_open', translate('fr', 'err.session_open'), true],
    ['conflict', translate('fr', 'err.conflict'), true],
    ['no_cash_session', translate('fr', 'err.no_cash_session'), true],
    ['amount', translate('fr', 'err.amount'), false],
    ['Sqlite("disk I/O")', 'Opération impossible', false],
  ])('%s', (code, text, stale) => {
    expect(drawerFailure('fr', code)).toEqual({ text, stale })
  })
})

describe('the Z report sheet', () => {
  // Algiers is UTC+1 all year.
  const at = (iso: string) => Date.parse(`${iso}+01:00`)

  // The closing day only when it is not the opening day (Algiers' days).
  it.each([
    ['fr', at('2026-12-17T23:50:00'), at('2026-12-18T00:20:00'), 3, '17/12/2026 23:50 → 18/12/2026 00:20 · 3 vente(s)'],
    ['en', at('2026-03-01T08:05:00'), at('2026-03-01T18:30:00'), 12, '01/03/2026 08:05 → 18:30 · 12 sale(s)'],
    ['fr', at('2026-12-01T08:00:00'), at('2026-12-03T18:30:00'), 0, '01/12/2026 08:00 → 03/12/2026 18:30 · 0 vente(s)'],
    ['en', at('2026-12-01T00:00:00'), at('2026-12-01T23:59:00'), 1, '01/12/2026 00:00 → 23:59 · 1 sale(s)'],
  ] as const)('%s span', (lang, opened, closed, count, text) => {
    expect(zSpan({ opened_at_ms: opened, closed_at_ms: closed, sales_count: count }, lang)).toBe(text)
  })

  // No direction marks inside the days, which would show them year first,
  // and the arrow pointing from the opening to the closing as Arabic reads.
  it('gives Arabic the opening day first, in Latin digits, and its arrow', () => {
    const text = zSpan({ opened_at_ms: at('2026-12-17T23:50:00'), closed_at_ms: at('2026-12-18T00:20:00'), sales_count: 3 }, 'ar')
    expect(text).toBe(`17/12/2026 23:50 ← 18/12/2026 00:20 · 3 ${translate('ar', 'z.sales')}`)
  })

  it.each([
    ['-150.00', true],
    ['0.00', false],
    ['150.00', false],
  ])('difference %s short: %s', (difference, short) => {
    expect(isShort(difference)).toBe(short)
  })

  it('lists every amount once, the difference last, each with its French label', () => {
    const fields = Z_ROWS.map(([, field]) => field)
    expect(fields.at(-1)).toBe('difference')
    expect(new Set(fields).size).toBe(11)
    expect(Z_ROWS.map(([key]) => translate('fr', key))).toEqual([
      'Espèces', 'Chèques', 'Virements et cartes', 'En compte client', 'Règlements de clients en espèces',
      'Paiements de fournisseurs en espèces', 'Remboursements en espèces', 'Fond de caisse', 'Espèces attendues',
      'Espèces comptées', 'Écart',
    ])
  })
})

describe('the Z report as the receipt printer prints it', () => {
  const z = {
    session: 's', drawer: 'COMPTOIR-1', opened_by: 'a', opened_at_ms: Date.UTC(2026, 11, 17, 7, 5), closed_by: 'a',
    closed_at_ms: Date.UTC(2026, 11, 17, 17, 30), sales_count: 12, cash: '9696.00', cheques: '0.00', transfers: '11448.00',
    on_account: '2070.00', float: '5000.00', expected: '27645.00', counted: '27495.00', difference: '-150.00',
    receipts: '16449.00', payouts: '3500.00', refunds: '0.00',
  }
  it.each([
    ['fr', 'Rapport Z · COMPTOIR-1', ['Espèces', '9\u202f696,00\u00a0DA', false], ['Écart', '-150,00\u00a0DA', true]],
    ['en', 'Z report · COMPTOIR-1', ['Cash', '9,696.00\u00a0DA', false], ['Difference', '-150.00\u00a0DA', true]],
  ] as const)('%s: its rows as the sheet shows them, the difference in bold', (lang, title, first, last) => {
    const ticket = zTicket(z, lang)
    expect(ticket.title).toBe(title)
    expect(ticket.number).toBe(zSpan(z, lang))
    expect(ticket.totals).toHaveLength(Z_ROWS.length)
    expect(ticket.totals[0]).toEqual(first)
    expect(ticket.totals.at(-1)).toEqual(last)
    expect(ticket.totals.slice(0, -1).every(([, , bold]) => !bold)).toBe(true)
    expect([ticket.rtl, ticket.lang, ticket.duplicate, ticket.lines, ticket.payments]).toEqual([false, lang, false, [], []])
  })
  it('in Arabic right to left', () => expect(zTicket(z, 'ar').rtl).toBe(true))
})
