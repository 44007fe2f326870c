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
}
export type OrderEnd = { served: string } | { refused: string } | { released: true }

export const hubCloseOrder = (order: string, end: OrderEnd) =>
  callHub<unknown>('hub_close_order', { order, end })
export const hubOrders = () => callHub<OrderDto[]>('hub_orders')
export const hubClaimOrder = (order: string) => callHub<OrderClaimDto>('hub_claim_order', { order })
