// The payment dialog's rules: the tenders read from its fields, the
// settlement asked of the core's engine, and the payments the sale carries.

import type { CardNetwork, CreditDto, Tender } from '../hub/counter'
import { dayNoon, parseQuantity } from '../i18n/format'
import type { Language } from '../i18n/locale'
import { CURRENCY_EXPONENT, withinCeiling } from '../shared/ceiling'

export { CURRENCY_EXPONENT, withinCeiling }

export const CARD_NETWORKS: readonly [CardNetwork, string][] = [
  ['cib', 'CIB'],
  ['edahabia', 'Edahabia'],
  ['baridimob', 'BaridiMob'],
]

export interface PayFields {
  cash: string
  cheque: { amount: string; number: string; bank: string; due: string } // due: "YYYY-MM-DD"
  card: { network: CardNetwork; amount: string; reference: string }
  onAccount: string
}

export interface SettleResult {
  error?: string
  missing?: string
  total_due?: string
  stamp?: string
  cash_kept?: string
  change?: string
  needs_approval?: boolean
  [key: string]: unknown
}


const blank = (text: string) => text.trim() === ''
// An English amount as the page writes it: commas between groups of three
// digits, then a point and its decimals.
const ENGLISH_GROUPS = /^\d{1,3}(,\d{3})+\.\d+$/

// Every blank removed (and, in English, the commas of an amount written as
// the page writes it), then a quantity's form: digits, a comma or a point,
// three decimals at most; an amount above the books' ceiling is unreadable.
export function readAmount(text: string, lang: Language = 'fr'): string | undefined {
  let bare = text.replace(/[\s\u00a0\u202f]/g, '')
  if (lang === 'en' && ENGLISH_GROUPS.test(bare)) bare = bare.replace(/,/g, '')
  const amount = parseQuantity(bare)
  return amount !== undefined && withinCeiling(amount) ? amount : undefined
}

// A "YYYY-MM-DD" day that exists.
function readDue(text: string): [number, number, number] | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text)
  return m && dayNoon(text) ? [Number(m[1]), Number(m[2]), Number(m[3])] : undefined
}

// The tenders in their fixed order, or undefined when any given amount (or a
// cheque's due date) cannot be read.
export function buildTenders(f: PayFields, creditAllowed: boolean, lang: Language = 'fr'): Tender[] | undefined {
  const tenders: Tender[] = []
  const amount = (text: string) => (blank(text) ? null : readAmount(text, lang))
  const cash = amount(f.cash)
  if (cash === undefined) return undefined
  if (cash !== null) tenders.push({ cash: { amount: cash } })
  const cheque = amount(f.cheque.amount)
  if (cheque === undefined) return undefined
  if (cheque !== null) {
    const due = readDue(f.cheque.due)
    if (!due) return undefined
    tenders.push({ cheque: { amount: cheque, number: f.cheque.number, bank: f.cheque.bank, due } })
  }
  const card = amount(f.card.amount)
  if (card === undefined) return undefined
  if (card !== null) tenders.push({ card: { amount: card, network: f.card.network, reference: f.card.reference } })
  if (creditAllowed) {
    const onAccount = amount(f.onAccount)
    if (onAccount === undefined) return undefined
    if (onAccount !== null) tenders.push({ on_account: { amount: onAccount } })
  }
  return tenders
}

// Why no tenders could be read: a cheque given whose due day is no whole,
// real day ("31/02/2027"), else an amount.
export function unreadableFault(f: PayFields, lang: Language = 'fr'): 'due' | 'bad_request' {
  return !blank(f.cheque.amount) && readAmount(f.cheque.amount, lang) !== undefined && !readDue(f.cheque.due) ? 'due' : 'bad_request'
}

export const creditAllowed = (customer: string | null | undefined, credit: CreditDto | null | undefined) =>
  !!customer && !!credit && credit.terms !== 'cash_only'

export function settleInput(due: string, currency: string, tenders: Tender[], credit: CreditDto | null | undefined) {
  let terms: string = 'cash_only'
  if (credit) terms = credit.terms === 'limit' ? (credit.limit ?? '0') : credit.terms
  return {
    due,
    currency: { code: currency || 'DZD', exponent: CURRENCY_EXPONENT },
    tenders,
    terms,
    balance: credit?.balance ?? '0',
    approved: false,
  }
}

export const canConfirm = (r: SettleResult) => r.error === undefined && !r.needs_approval

const hasNonZeroDigit = (text: string | undefined) => /[1-9]/.test(text ?? '')

// The sale's payments: the cash the drawer keeps first (when any), then the
// other tenders as given.
export function paymentsToSend(result: SettleResult, tenders: readonly Tender[]): Tender[] {
  const out: Tender[] = []
  if (hasNonZeroDigit(result.cash_kept)) out.push({ cash: { amount: result.cash_kept! } })
  for (const t of tenders) if (!('cash' in t)) out.push(t)
  return out
}

// The dictionary key of the result line.
export function resultKey(r: SettleResult): string {
  switch (r.error) {
    case undefined:
      return 'pay.change'
    case 'short':
      return 'pay.short'
    case 'noncashover':
      return 'pay.noncash_over'
    case 'cheque':
      return 'pay.cheque_incomplete'
    case 'card':
      return 'pay.card_incomplete'
    case 'overallocated':
      return 'pay.over_due'
    case 'due':
      return 'pay.due_fault'
    default:
      return 'pay.invalid'
  }
}

export { hasNonZeroDigit }
