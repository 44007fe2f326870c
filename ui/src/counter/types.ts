// The counter session's answers and the core's counter records, as the page
// reads them. Amounts and counts are decimal texts.

export interface StockState {
  status: string // "ok" or another word
  short: string
}
export interface CartLine {
  product: string
  level: string
  count: string
  unit: string
  net: string
  tier: number
  tier_min: string
  stock: StockState
}
export interface FreeLine {
  product: string
  level: string
  count: string
}
export interface RateTotal {
  code: string
  bps: number
  tax: string
}
export interface CartView {
  lines: CartLine[]
  free: FreeLine[]
  totals: { net: string; tax: string; gross: string; by_rate: RateTotal[] }
  blocked: boolean
  needs_approval: boolean
}
export interface CounterState {
  view: CartView
  customer: string | null
  held: number
}

export type Names = Record<string, { fr: string; ar: string }>

// The snapshot answer: the session's input, the names, the version.
export interface SnapshotAnswer {
  snapshot: unknown
  names: Record<string, [string, string]>
  version: number
  demo: boolean
  warehouse?: string // the warehouse whose stock the snapshot holds
}

// The order loaded into the cart: served by its sale, or given back.
export interface AttachedOrder {
  id: string
  customer: string
  command: string
}

// An order handed to the counter: the orders screen's record with the
// command id its claim answered.
export interface OrderForCounter {
  id: string
  command: string
  customer: string
  customer_id?: string | null
  van_id?: string | null
  lines: { product: string; level: string; count: string }[]
  collected?: Collected | null
  [key: string]: unknown
}
export interface Collected {
  method?: string
  amount?: string
  number?: string
  bank?: string
  due?: string
}
