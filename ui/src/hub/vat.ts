// The month's VAT.
import { callHub } from './call'

export interface VatRateDto {
  code: string
  bps: number
  base: string
  tax: string
  total: string
}
export interface VatMonthDto {
  month: string
  rates: VatRateDto[]
  base: string
  tax: string
  priced_sales: number
  unpriced_sales: number
  unpriced_total: string
  credit_notes: number
  credited_total: string
  purchases: number
  purchases_total: string
  csv: string
}

export const hubVat = (month: string) => callHub<VatMonthDto>('hub_vat', { month })
