// The collections screen's rules that need no page.
import type { CollectionDto, CollectionMethod, CollectionReceivedDto } from '../../hub/collections'
import { formatDay } from '../../i18n/format'
import { withinCeiling } from '../../shared/ceiling'
import { isRecordId } from '../../shared/references'

type T = (key: string) => string

export const isOpenCollection = (c: Pick<CollectionDto, 'state'>) => c.state === 'pending' || c.state === 'receiving'

export function methodLabel(m: CollectionMethod | null, t: T): string {
  if (!m) return ''
  if (m.kind === 'cash') return t('collections.cash')
  if (m.kind === 'cheque') return `${t('collections.cheque')} ${m.number ?? ''} · ${m.bank ?? ''} · ${t('collections.due')} ${formatDay(m.due ?? '')}`
  return `${m.network ?? ''} ${m.reference ?? ''}`
}

// What a received collection is known by: its receipt's number, or, when
// the books key the receipt by a bare id, its method and reference.
export function receiptText(number: string | null, c: Pick<CollectionDto, 'method'>, t: T): string {
  return number && !isRecordId(number) ? number : methodLabel(c.method, t)
}

// What the page says after a collection was received; the relay may not
// have been told, in which case receiving it again later is safe.
export function receivedNotice(r: CollectionReceivedDto, c: Pick<CollectionDto, 'customer' | 'method'>, t: T): string {
  const what = isRecordId(r.number) ? `${c.customer} · ${methodLabel(c.method, t)}` : r.number
  const text = `${t('collections.received')} ${what}`
  return r.closed ? text : `${text} · ${t('collections.not_told')}`
}

// The refusal as the screen says it: an amount the books refused that reads
// as an amount is past what they take, not unreadable.
export function refusalCode(code: string, c: Pick<CollectionDto, 'amount'>): string {
  return code === 'amount' && /^\d+(\.\d{1,3})?$/.test(c.amount.trim()) && !withinCeiling(c.amount.trim()) ? 'ceiling' : code
}
