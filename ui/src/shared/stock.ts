import { matchesQuery } from './search'

export interface StockRow {
  product: string
  name_fr: string
  name_ar: string
  on_hand: string // decimal quantity text in base units
  negative: boolean
  low: boolean
  provisional: boolean
  [field: string]: unknown
}

export interface StockAnswer {
  rows: StockRow[]
  total_value?: string
  currency?: string
}

// A quantity text the screens show as out of stock: below zero, or zero.
export const isOutText = (onHand: string) => /^-|^0(\.0+)?$/.test(onHand)

export function isOut(row: StockRow): boolean {
  return row.negative || isOutText(row.on_hand)
}

export function isLow(row: StockRow): boolean {
  return row.low && !isOut(row)
}

export function stockSummary(stock: StockAnswer): { items: number; out: number; low: number; uncosted: number } {
  return {
    items: stock.rows.length,
    out: stock.rows.filter(isOut).length,
    low: stock.rows.filter(isLow).length,
    uncosted: stock.rows.filter((r) => r.provisional).length,
  }
}

export function filterStock(stock: StockAnswer, query: string): StockRow[] {
  return stock.rows.filter((r) => matchesQuery(query, r.name_fr, r.name_ar))
}
