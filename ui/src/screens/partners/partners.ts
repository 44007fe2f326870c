// The partners screen's pure rules: the balance message, the statement's
// cells, the credit bar, the payment form and the CSV import's outcome.
import type { AccountPaymentDto, PartnerDto } from '../../hub/partners'
import type { RetailerDto } from '../../hub/retailers'
import { formatDay, formatMoney } from '../../i18n/format'
import { fillTemplate, translate, type Language } from '../../i18n/locale'

const SOME_DIGIT = /[1-9]/

// A balance is owed to us when it holds a digit 1-9 and no leading minus.
export function owes(balance: string): boolean {
  const b = balance.trim()
  return !b.startsWith('-') && SOME_DIGIT.test(b)
}

// The message that sends a customer their balance; `today` is "YYYY-MM-DD".
export function balanceMessage(partner: Pick<PartnerDto, 'name' | 'balance'>, today: string, lang: Language): string {
  const balance = partner.balance.trim()
  const positive = owes(balance)
  const amount = formatMoney(positive || !balance.startsWith('-') ? balance : balance.slice(1), lang)
  return fillTemplate(translate(lang, positive ? 'share.owes' : 'share.credit'), {
    name: partner.name,
    date: formatDay(today),
    amount,
  })
}

// The dictionary key naming a statement or payment method.
export const methodKey = (method: string) => `account.method.${method}`

// A debit or credit cell: empty unless the amount holds a digit 1-9.
export const amountCell = (text: string, money: (t: string) => string) => (SOME_DIGIT.test(text) ? money(text) : '')

// The credit bar's fill (per cent) and its words, for a row with a limit.
export function creditUse(used: number): { fill: number; percent: number } {
  return { fill: Math.max(0, Math.min(100, used / 10)), percent: Math.round(used / 10) }
}

export const PAYMENT_METHODS: readonly { value: string; key?: string; name?: string }[] = [
  { value: 'cash', key: 'account.method.cash' },
  { value: 'cheque', key: 'account.method.cheque' },
  { value: 'traite', key: 'account.method.traite' },
  { value: 'transfer', key: 'account.method.transfer' },
  { value: 'cib', name: 'CIB' },
  { value: 'edahabia', name: 'Edahabia' },
  { value: 'baridimob', name: 'BaridiMob' },
]

export function emptyPayment(partner: string, today: string): AccountPaymentDto {
  return { command: '', partner, amount: '', method: 'cash', reference: '', bank: '', due: today }
}

// The labels of the fields a method asks for beyond the amount.
export function paymentFields(method: string): { reference?: string; bank?: string; due?: string } {
  switch (method) {
    case 'cash':
      return {}
    case 'cheque':
      return { reference: 'pay.cheque_number', bank: 'pay.bank', due: 'pay.cheque_due' }
    case 'traite':
      return { reference: 'pay.traite_number', bank: 'pay.traite_bank', due: 'pay.traite_due' }
    case 'transfer':
      return { reference: 'account.transfer_ref' }
    default:
      return { reference: 'pay.card_ref' }
  }
}

// The accesses of one customer still in force.
export const accessesOf = (rows: readonly RetailerDto[], customer: string) =>
  rows.filter((r) => r.customer_id === customer && !r.revoked)

export function inviteMessage(name: string, invite: { code: string; link: string | null }, lang: Language): string {
  return fillTemplate(translate(lang, 'online.message'), { name, link: invite.link ?? '', code: invite.code })
}
