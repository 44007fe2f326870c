// The sales: the history, a sale's lines and its reprint, the invoice and
// the returns.
import { callHub } from './call'
import type { CompanyDto, PartyDto } from './company'
import type { PostedDto } from './postings'

export interface SaleDetailLineDto {
  line: number
  product: string
  name_fr: string
  name_ar: string
  qty: string
}
export interface SaleLineDto {
  name_fr: string
  name_ar: string
  level: string
  count: string
  unit: string
  net: string
}
export interface FreeLineDto {
  name_fr: string
  name_ar: string
  level: string
  count: string
}
export interface SalePaymentDto {
  method: string
  amount: string
  reference: string | null
}
export interface SaleDto {
  lines: SaleLineDto[]
  free?: FreeLineDto[]
  net: string
  tax: string
  total: string
  payments: SalePaymentDto[]
}
export interface InvoiceTaxDto {
  code: string
  bps: number
  base: string
  tax: string
}
export interface InvoiceDto {
  seller: CompanyDto
  buyer: PartyDto | null
  sale: SaleDto
  taxes: InvoiceTaxDto[]
}
export interface DocumentRowDto {
  document: string
  number: string
  date: string
  customer: string | null
  total: string
  credited: string
  methods: string[]
  status: 'paid' | 'partial' | 'unpaid'
  due: string
}
export interface DocumentListDto {
  rows: DocumentRowDto[]
  truncated: boolean
}
export interface ReturnLineFormDto {
  line: number
  qty: string
  returned: boolean
}
export interface ReturnFormDto {
  command: string
  sale: string
  reason: string
  amount: string
  refund: 'cash' | 'account' | 'none'
  lines: ReturnLineFormDto[]
  at_unix_secs: number
}

export const hubTopSellers = (days: number) => callHub<SaleDetailLineDto[]>('hub_top_sellers', { days })
export const hubSales = (days: number) => callHub<DocumentListDto>('hub_sales', { days })
export const hubSaleDetail = (document: string) => callHub<SaleDetailLineDto[]>('hub_sale_detail', { document })
export const hubSaleReprint = (document: string) => callHub<SaleDto | null>('hub_sale_reprint', { document })
export const hubInvoice = (document: string) => callHub<InvoiceDto | null>('hub_invoice', { document })
export const hubReturnSale = (form: ReturnFormDto) => callHub<PostedDto>('hub_return_sale', { form })
