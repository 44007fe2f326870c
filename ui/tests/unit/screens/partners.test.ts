import { describe, expect, it } from 'vitest'

import { formatMoney } from '../../../src/i18n/format'
import {
  accessesOf,
  amountCell,
  balanceMessage,
  creditUse,
  emptyPayment,
  inviteMessage,
  owes,
  paymentFields,
} from '../../../src/screens/partners/partners'

const NNBSP = '\u202f'
const NBSP = '\u00a0'

describe('the balance sent to a customer', () => {
  it.each([
    ['2500.50', `Bonjour Amine, au 21/10/2026 votre solde chez nous est de 2${NNBSP}500,50${NBSP}DA. Merci.`],
    ['-1500.00', `Bonjour Amine, au 21/10/2026 vous avez un avoir de 1${NNBSP}500,00${NBSP}DA chez nous. Merci.`],
    ['0.00', `Bonjour Amine, au 21/10/2026 vous avez un avoir de 0,00${NBSP}DA chez nous. Merci.`],
    ['-0.00', `Bonjour Amine, au 21/10/2026 vous avez un avoir de 0,00${NBSP}DA chez nous. Merci.`],
  ])('a balance of %s', (balance, text) => {
    expect(balanceMessage({ name: 'Amine', balance }, '2026-10-21', 'fr')).toBe(text)
  })

  it('keeps the Arabic money form in an Arabic message', () => {
    expect(balanceMessage({ name: 'أمين', balance: '950.00' }, '2026-10-21', 'ar')).toContain(`\u2066950,00\u2069${NBSP}د.ج`)
  })

  it.each([
    ['12.00', true],
    ['0.01', true],
    ['0.00', false],
    ['-3.00', false],
    [' 7', true],
  ])('%s is owed to us: %s', (balance, yes) => {
    expect(owes(balance)).toBe(yes)
  })
})

describe('the account panel', () => {
  it.each([
    ['0.00', ''],
    ['0', ''],
    ['1500.00', `1${NNBSP}500,00${NBSP}DA`],
    ['0.50', `0,50${NBSP}DA`],
  ])('a statement amount of %s shows %j', (text, cell) => {
    expect(amountCell(text, (t) => formatMoney(t, 'fr'))).toBe(cell)
  })

  it.each([
    ['cash', {}],
    ['cheque', { reference: 'pay.cheque_number', bank: 'pay.bank', due: 'pay.cheque_due' }],
    ['traite', { reference: 'pay.traite_number', bank: 'pay.traite_bank', due: 'pay.traite_due' }],
    ['transfer', { reference: 'account.transfer_ref' }],
    ['cib', { reference: 'pay.card_ref' }],
    ['baridimob', { reference: 'pay.card_ref' }],
  ])('a payment by %s asks for %j', (method, fields) => {
    expect(paymentFields(method)).toEqual(fields)
  })

  it('starts a payment in cash, due today, without a command id, with all seven keys', () => {
    expect(emptyPayment('p1', '2026-10-21')).toEqual({ command: '', partner: 'p1', amount: '', method: 'cash', reference: '', bank: '', due: '2026-10-21' })
  })

  it.each([
    [450, 45, 45],
    [1234, 100, 123],
    [0, 0, 0],
    [5, 0.5, 1],
  ])('a credit use of %i per mille fills %d %% and reads %i %%', (used, fill, percent) => {
    expect(creditUse(used)).toEqual({ fill, percent })
  })
})

describe('online ordering', () => {
  it('lists the accesses of this customer still in force', () => {
    const rows = [
      { id: 'a', customer_id: 'c1', customer: 'X', revoked: false, created_at: '2026-10-01T10:00:00Z' },
      { id: 'b', customer_id: 'c1', customer: 'X', revoked: true, created_at: '2026-10-02T10:00:00Z' },
      { id: 'c', customer_id: 'c2', customer: 'Y', revoked: false, created_at: '2026-10-03T10:00:00Z' },
    ]
    expect(accessesOf(rows, 'c1').map((r) => r.id)).toEqual(['a'])
  })

  it('writes the invitation with an empty link when there is none', () => {
    expect(inviteMessage('Amine', { code: 'K7Q2', link: null }, 'fr')).toBe(
      'Bonjour Amine, vous pouvez désormais commander chez nous depuis votre téléphone :  (code K7Q2).',
    )
    expect(inviteMessage('Amine', { code: 'K7Q2', link: 'https://x.example/o' }, 'fr')).toContain(': https://x.example/o (code K7Q2).')
  })
})
