// The sales history's pure parts: search and status filter, the method
// names, and the return and delivery forms.
import type { DeliveryFormDto } from '../../hub/deliveries'
import type { DocumentRowDto, ReturnFormDto, SaleDetailLineDto } from '../../hub/sales'
import { businessDay } from '../../i18n/format'
import { matchesQuery } from '../../shared/search'

export type StatusFilter = 'all' | 'paid' | 'partial' | 'unpaid'
export const STATUS_FILTERS: readonly StatusFilter[] = ['all', 'paid', 'partial', 'unpaid']
export const PERIODS = [
  [1, 'history.today'],
  [7, 'history.week'],
  [31, 'history.month'],
] as const

// An amount counts as present when it holds a digit from 1 to 9.
export const isPresent = (amount: string | null | undefined) => /[1-9]/.test(amount ?? '')

// A row is kept when every word of the query is in its number or customer name.
export function searchSales(rows: readonly DocumentRowDto[], query: string): DocumentRowDto[] {
  return rows.filter((r) => matchesQuery(query, `${r.number} ${r.customer ?? ''}`))
}

export function statusCounts(rows: readonly DocumentRowDto[]): Record<StatusFilter, number> {
  const counts = { all: rows.length, paid: 0, partial: 0, unpaid: 0 }
  for (const r of rows) if (r.status in counts) counts[r.status]++
  return counts
}

export const byStatus = (rows: readonly DocumentRowDto[], status: StatusFilter) =>
  status === 'all' ? [...rows] : rows.filter((r) => r.status === status)

// Card networks have no dictionary text: they show under their own names.
const NETWORKS: Record<string, string> = { card: 'card', cib: 'CIB', edahabia: 'Edahabia', baridimob: 'BaridiMob' }
export function methodsText(methods: readonly string[], t: (key: string) => string): string {
  return methods
    .map((m) => (m === 'card' ? t('account.method.card') : (NETWORKS[m] ?? t(`history.method.${m}`))))
    .join(' + ')
}

export function initialReturnForm(row: DocumentRowDto, lines: readonly SaleDetailLineDto[]): ReturnFormDto {
  const onAccount = row.customer !== null && row.methods.includes('on_account')
  return {
    command: '',
    sale: row.document,
    reason: '',
    amount: '',
    refund: onAccount ? 'account' : 'cash',
    lines: lines.map((l) => ({ line: l.line, qty: '', returned: true })),
    at_unix_secs: 0,
  }
}

// Only the lines with a quantity go; an empty list is the core's to refuse.
export function returnToSend(form: ReturnFormDto): ReturnFormDto {
  return { ...form, lines: form.lines.filter((l) => l.qty.trim() !== '').map((l) => ({ ...l })) }
}

export function emptyDeliveryForm(sale: string, nowMs: number): DeliveryFormDto {
  return { command: '', sale, day: businessDay(nowMs), driver: '', vehicle: '', address: '', note: '' }
}
