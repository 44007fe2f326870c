// An order loaded into the cart: whose it is, and what the notice says.
import { hubCloseOrder } from '../hub/orders'
import type { OrderForCounter } from './types'

// Canonical composition, lower case, blank runs as one blank, trimmed.
export const normaliseName = (name: string) => name.normalize('NFC').toLowerCase().replace(/\s+/g, ' ').trim()

// The active customer the order names: by id, else by a name that exactly one customer has.
export function matchCustomer(order: OrderForCounter, active: readonly { id: string; name: string }[]): string | undefined {
  if (order.customer_id && active.some((c) => c.id === order.customer_id)) return order.customer_id
  const wanted = normaliseName(order.customer ?? '')
  const found = active.filter((c) => normaliseName(c.name) === wanted)
  return found.length === 1 ? found[0].id : undefined
}

export function orderNotice(
  order: OrderForCounter,
  matched: boolean,
  t: (key: string) => string,
  money: (amount: string) => string,
): string {
  let text = `${t('orders.loaded')} ${order.customer}`
  if (!matched) text += ` · ${t('orders.pick_customer')}`
  const c = order.collected
  if (order.van_id && c) {
    if ((c.method ?? 'none') === 'none') text += ` · ${t('van.on_account')}`
    else {
      const how =
        c.method === 'cheque' ? `${t('van.cheque')} ${[c.number, c.bank, c.due].filter((x) => x).join(', ')}` : t('van.cash')
      text += ` · ${t('van.collected_by_rep')} ${money(c.amount ?? '0')} (${how})`
    }
  }
  return text
}


// Gives an order back to the orders screen; a failure leaves it claimed.
export function releaseOrder(id: string): void {
  hubCloseOrder(id, { released: true }).catch(() => undefined)
}
