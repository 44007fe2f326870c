// The orders screen's rules that need no page.
import type { OrderDto } from '../../hub/orders'
import { formatInstant, formatMoney } from '../../i18n/format'
import type { Language } from '../../i18n/locale'

type T = (key: string) => string

export const isOpenOrder = (o: Pick<OrderDto, 'state'>) => o.state === 'pending' || o.state === 'receiving'
export const isHandledOrder = (o: Pick<OrderDto, 'state'>) => o.state === 'served' || o.state === 'refused'

// Where an order comes from: a van's sale with what was collected, a
// retailer online, or the phone that took it.
export function sourceLabel(o: OrderDto, vans: ReadonlyMap<string, string>, t: T, lang: Language): string {
  if (o.van_id) {
    const c = o.collected
    const paid =
      !c || c.method === 'none'
        ? t('van.on_account')
        : `${t(c.method === 'cash' ? 'van.cash' : 'van.cheque')} ${formatMoney(c.amount, lang)}`
    return `${t('van.sale')} · ${vans.get(o.van_id) ?? '—'} · ${paid}`
  }
  if (o.online) return t('online.badge')
  // The number keeps its digit groups in order inside Arabic text.
  return `${t('orders.from')} ${o.phone ? `\u2066${o.phone}\u2069` : '—'}`
}

export function handledSource(o: OrderDto, t: T): string {
  if (o.van_id) return t('van.sale')
  if (o.online) return t('online.badge')
  return o.phone ?? '—'
}

// A reception time as the language writes a short date and time in Algiers,
// on the 24-hour clock the shop keeps.
export function receivedTime(text: string | null, lang: Language): string {
  if (!text) return ''
  const ms = Date.parse(text)
  return Number.isNaN(ms) ? text : formatInstant(ms, lang, { dateStyle: 'short', timeStyle: 'short', hourCycle: 'h23' })
}
