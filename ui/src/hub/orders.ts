// The orders that come from the phones and from online customers.
import { callHub } from './call'

export interface OrderLineDto {
  product: string
  level: string
  count: string
}
export interface OrderDto {
  id: string
  phone: string | null
  customer: string
  customer_id: string | null
  online: boolean
  van_id: string | null
  collected: { method: string; amount: string; number?: string; bank?: string; due?: string } | null
  note: string
  lines: OrderLineDto[]
  state: string
  sale_number: string | null
  reason: string | null
  received_at: string
  command?: string // added when the order is handed to the counter
}
export interface OrderClaimDto {
  command: string
  done: string | null
  elsewhere?: boolean // the sale that served it is not in these books
}
// A van's orders as the van count names them: claimed or on a ticket, and
// those whose sale took their goods back from the last count's shortage.
export interface VanOrderDto {
  order: string
  customer: string
  taken_ms: number
  lines: (OrderLineDto & { name_fr: string; name_ar: string })[]
  sale: string | null
  taken_back: [string, string][]
}
export interface VanOrdersDto {
  open: VanOrderDto[]
  settled: VanOrderDto[]
}
export type OrderEnd = { served: string } | { refused: string } | { released: true }

export const hubCloseOrder = (order: string, end: OrderEnd) =>
  callHub<unknown>('hub_close_order', { order, end })
export const hubOrders = () => callHub<OrderDto[]>('hub_orders')
// A van's order says its van: the hub checks it with the cloud and keeps it.
export const hubClaimOrder = (order: string, van?: string | null) =>
  callHub<OrderClaimDto>('hub_claim_order', van ? { order, van } : { order })
export const hubVanOrders = (van: string) => callHub<VanOrdersDto>('hub_van_orders', { van })
