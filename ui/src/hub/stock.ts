// The books' stock, and the lots of the products that keep them.
import { callHub } from './call'

// A type, not an interface: the shared stock helpers take it as a plain record.
export type StockRowDto = {
  product: string
  name_fr: string
  name_ar: string
  on_hand: string
  negative: boolean
  provisional: boolean
  mismatch: boolean
  low: boolean
  minimum: string | null
  unit_cost: string | null
  value: string | null
  fill: number | null // per mille of twice the minimum
}
export interface StockDto {
  rows: StockRowDto[]
  total_value: string
  currency: string
  vat_classes: string[] // the VAT classes the counter can price
}
export interface ExpiringLotDto {
  product: string
  name_fr: string
  name_ar: string
  code: string
  expiry: string
  qty: string
  state: 'expired' | 'soon'
}
export interface LotDto {
  code: string
  expiry: string | null
  qty: string
}
export interface LotReceiptDto {
  movement: string
  qty: string
  number: string | null
  date: string | null
  lots: LotDto[]
}
export interface ProductLotsDto {
  balances: LotDto[]
  receipts: LotReceiptDto[]
}

export const hubStock = () => callHub<StockDto>('hub_stock')
export const hubExpiringLots = (days: number) => callHub<ExpiringLotDto[]>('hub_expiring_lots', { days })
export const hubProductLots = (product: string) => callHub<ProductLotsDto>('hub_product_lots', { product })
export const hubRecordLots = (movement: string, lots: LotDto[]) => callHub<null>('hub_record_lots', { movement, lots })
