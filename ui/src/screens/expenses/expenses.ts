// The expenses screen's choices, its new form and the month's totals, summed
// in exact hundredths (never floating point).
import type { ExpenseDto, ExpenseFormDto } from '../../hub/expenses'

export const EXPENSE_CATEGORIES = [
  'rent', 'salaries', 'fuel', 'transport', 'utilities', 'maintenance', 'supplies', 'fees', 'taxes', 'other',
] as const

// The card networks show their own names; the others have dictionary labels.
export const EXPENSE_METHODS: readonly { value: string; key?: string; name?: string }[] = [
  { value: 'cash', key: 'account.method.cash' },
  { value: 'cheque', key: 'account.method.cheque' },
  { value: 'transfer', key: 'account.method.transfer' },
  { value: 'cib', name: 'CIB' },
  { value: 'edahabia', name: 'Edahabia' },
  { value: 'baridimob', name: 'BaridiMob' },
]

export function emptyExpenseForm(): ExpenseFormDto {
  return { command: '', category: 'fuel', label: '', amount: '', method: 'cash', reference: '', bank: '', due: '' }
}

// The error key of a refusal the screen received: the form's own sentence,
// else the general one, else "not recorded" (never a bare code).
export function refusalKey(code: string, known: (key: string) => boolean): string {
  if (known(`err.expense.${code}`)) return `expense.${code}`
  if (known(`err.${code}`)) return code
  return 'expense.failed'
}

// The label of the reference field a method asks for, or none (cash).
export function referenceKey(method: string): string | undefined {
  if (method === 'cash') return undefined
  if (method === 'cheque') return 'pay.cheque_number'
  if (method === 'transfer') return 'account.transfer_ref'
  return 'pay.card_ref'
}

// An amount text in hundredths: the whole part times 100 plus the first two
// decimals (a third is ignored); the decimals count negative after a "-".
export function hundredths(text: string): bigint {
  const t = text.trim()
  const [whole, decimals = ''] = t.split('.')
  let n: bigint
  try {
    n = BigInt(whole === '' || whole === '-' ? '0' : whole) * 100n
  } catch {
    return 0n
  }
  const cents = /^\d*$/.test(decimals) ? BigInt((decimals + '00').slice(0, 2)) : 0n
  return t.startsWith('-') ? n - cents : n + cents
}

export function hundredthsText(n: bigint): string {
  const abs = n < 0n ? -n : n
  return `${n < 0n ? '-' : ''}${abs / 100n}.${String(abs % 100n).padStart(2, '0')}`
}

export interface ExpenseTotals {
  categories: [category: string, total: string][] // in the order each first occurs
  total: string
}

export function expenseTotals(rows: readonly Pick<ExpenseDto, 'category' | 'amount'>[]): ExpenseTotals {
  const sums = new Map<string, bigint>()
  let all = 0n
  for (const r of rows) {
    const h = hundredths(r.amount)
    sums.set(r.category, (sums.get(r.category) ?? 0n) + h)
    all += h
  }
  return { categories: [...sums].map(([c, s]) => [c, hundredthsText(s)]), total: hundredthsText(all) }
}

// The month field: a "YYYY-MM" month as its year and month (1 to 12), and
// back; null for a text that is no month.
export function splitMonth(month: string): { year: number; month: number } | null {
  const m = /^(\d{4})-(\d{2})$/.exec(month)
  if (!m) return null
  const year = Number(m[1])
  const number = Number(m[2])
  return number >= 1 && number <= 12 ? { year, month: number } : null
}
export const joinMonth = (year: number, month: number) => `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}`

// The twelve months' names in the page's language (the browser's own month
// field names them in the system's), January first.
export function monthNames(localeTag: string): string[] {
  const format = new Intl.DateTimeFormat(localeTag, { month: 'long', timeZone: 'UTC' })
  return Array.from({ length: 12 }, (_, i) => format.format(new Date(Date.UTC(2000, i, 15))))
}
