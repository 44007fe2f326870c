import { describe, expect, it } from 'vitest'

import { canConfirm, CHEQUE_COLUMNS, filterCheques, moveLabelKey, moveTone } from '../../../src/screens/cheques/cheques'
import type { ChequeDto } from '../../../src/hub/cheques'

const cheque = (key: string, status: string): ChequeDto => ({
  key, number: key, bank: 'BNA', due: null, amount: '100.00', customer_name: '', origin: '', received: '2026-10-01',
  status, status_day: '2026-10-01', note: '', debited: false, overdue: false, traite: false,
})

describe('cheque moves', () => {
  it.each([
    ['deposited', 'in_hand', 'cheque.deposit', 'info'],
    ['deposited', 'bounced', 'cheque.present_again', 'info'],
    ['returned', 'in_hand', 'cheque.return', 'danger'],
    ['returned', 'bounced', 'cheque.return', 'danger'],
    ['cleared', 'deposited', 'cheque.clear', 'success'],
    ['bounced', 'deposited', 'cheque.bounce', 'danger'],
  ])('to %s from %s reads %s, tone %s', (to, from, key, tone) => {
    expect(moveLabelKey(to, from)).toBe(key)
    expect(moveTone(to)).toBe(tone)
  })

  it.each([
    ['bounced', '2026-10-21', '', false],
    ['bounced', '2026-10-21', '   ', false],
    ['bounced', '2026-10-21', 'Provision insuffisante', true],
    ['bounced', '', 'Provision insuffisante', false],
    ['cleared', '2026-10-21', '', true],
    ['deposited', '', '', false],
  ])('a move to %s on %j with note %j can be confirmed: %s', (to, day, note, ok) => {
    expect(canConfirm(to, day, note)).toBe(ok)
  })

  it('lays the board out in the order of the states', () => {
    expect(CHEQUE_COLUMNS.map((c) => [c.id, c.icon, c.tone])).toEqual([
      ['in_hand', 'cheque', 'accent'],
      ['deposited', 'bank', 'info'],
      ['cleared', 'check', 'success'],
      ['bounced', 'alert', 'danger'],
      ['returned', 'return', 'muted'],
    ])
  })
})

describe('cheque list filters', () => {
  const rows = [cheque('a', 'in_hand'), cheque('b', 'deposited'), cheque('c', 'cleared'), cheque('d', 'in_hand')]
  it.each([
    ['in_hand', ['a', 'd']],
    ['deposited', ['b']],
    ['bounced', []],
    ['all', ['a', 'b', 'c', 'd']],
  ] as const)('%s shows %j', (filter, keys) => {
    expect(filterCheques(rows, filter).map((r) => r.key)).toEqual(keys)
  })
})
