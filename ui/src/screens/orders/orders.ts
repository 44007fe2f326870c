// The orders screen's rules that need no page.
import type { CreditDto } from '../../hub/counter'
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

// A decimal text as an integer at `scale` decimals; none when it does not read.
function scaled(text: string, scale: number): bigint | undefined {
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text.trim())
  if (!m || (m[3] ?? '').length > scale) return undefined
  const v = BigInt(m[2] + (m[3] ?? '').padEnd(scale, '0'))
  return m[1] ? -v : v
}

// A van order sold on account puts the customer past the limit: its sale is
// posted all the same (the goods are delivered), and the screen says so
// beforehand. Only when the order says its amount and the customer's terms
// are known.
export function passesLimit(o: Pick<OrderDto, 'van_id' | 'collected'>, credit: Pick<CreditDto, 'terms' | 'limit' | 'balance'> | undefined): boolean {
  const c = o.collected
  if (!o.van_id || !credit || !c?.amount || (c.method ?? 'none') !== 'none') return false
  if (credit.terms === 'cash_only') return true
  if (credit.terms !== 'limit' || credit.limit == null) return false
  const scale = Math.max(...[c.amount, credit.balance, credit.limit].map((x) => (x.split('.')[1] ?? '').length))
  const [amount, balance, limit] = [c.amount, credit.balance, credit.limit].map((x) => scaled(x, scale))
  if (amount === undefined || balance === undefined || limit === undefined) return false
  return balance + amount > limit
}
