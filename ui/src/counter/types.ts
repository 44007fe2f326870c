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

// The sale's checkout as the session answers it; the counter adds payments
// and the warehouse before sending it.
export interface Checkout {
  total: string
  currency: string
  customer: string | null
  [key: string]: unknown
}

export type Names = Record<string, { fr: string; ar: string }>

export interface CreditDto {
  name: string
  terms: 'cash_only' | 'limit' | 'unlimited'
  limit: string | null
  balance: string
}

// The snapshot answer: the session's input, the names, the version.
export interface SnapshotAnswer {
  snapshot: unknown
  names: Record<string, [string, string]>
  version: number
  demo: boolean
}

export interface SyncStatusDto {
  state: string
  pending: number
  rejected: number
  last_ok_ms: number | null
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
