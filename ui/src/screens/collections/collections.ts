// The collections screen's rules that need no page.
import type { CollectionDto, CollectionMethod, CollectionReceivedDto } from '../../hub'

type T = (key: string) => string

export const isOpenCollection = (c: Pick<CollectionDto, 'state'>) => c.state === 'pending' || c.state === 'receiving'

export function methodLabel(m: CollectionMethod | null, t: T): string {
  if (!m) return ''
  if (m.kind === 'cash') return t('collections.cash')
  if (m.kind === 'cheque') return `${t('collections.cheque')} ${m.number ?? ''} · ${m.bank ?? ''} · ${t('collections.due')} ${m.due ?? ''}`
  return `${m.network ?? ''} ${m.reference ?? ''}`
}

// What the page says after a collection was received; the relay may not
// have been told, in which case receiving it again later is safe.
export function receivedNotice(r: CollectionReceivedDto, t: T): string {
  const text = `${t('collections.received')} ${r.number}`
  return r.closed ? text : `${text} · ${t('collections.not_told')}`
}
