// callHub: every command of the core goes through here. The command-call
// module is loaded on the first call. A rejection carries the core's error
// text unchanged; callers read it as the error code.
import type { Args } from './core'

type Invoke = <T>(name: string, args?: Args) => Promise<T>
let invokeFn: Promise<Invoke> | undefined

export async function callHub<T = unknown>(name: string, args: Args = {}): Promise<T> {
  invokeFn ??= import('./core').then((m) => m.invoke as Invoke)
  return (await invokeFn)<T>(name, args)
}

// The rejection's text form: the code the dictionaries are keyed by.
export function errorCode(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  return String(e)
}

// Whether commands reach a core: the window's bridge, or the local HTTP door
// (which hands the page its token in the address).
export function inShell(host: { webkit?: { messageHandlers?: Record<string, unknown> }; location?: { hash: string }; sessionStorage?: Pick<Storage, 'getItem'> } = globalThis as never): boolean {
  if (host.webkit?.messageHandlers?.korvane) return true
  if (/(^#|&)token=/.test(host.location?.hash ?? '')) return true
  try {
    return !!host.sessionStorage?.getItem('korva-door-token')
  } catch {
    return false
  }
}

export type Role = 'owner' | 'manager' | 'cashier'
export interface SessionDto {
  user: string
  name: string
  role: Role
}
export interface StaffDto {
  id: string
  name: string
  role: Role
}
export interface CashSessionDto {
  session: string
  drawer: string
  opened_by: string
  opened_at_ms: number
  float: string
  expected: string // decimal text
}
// The Z report of a closed drawer session; amounts are decimal texts.
export interface SessionReportDto {
  session: string
  drawer: string
  opened_by: string
  opened_at_ms: number
  closed_by: string
  closed_at_ms: number
  sales_count: number
  cash: string
  cheques: string
  transfers: string
  on_account: string
  float: string
  expected: string
  counted: string
  difference: string // counted minus expected
  receipts: string
  payouts: string
  refunds: string
}

// One thin wrapper per command the frame and its dialogs call.
export const newCommandId = () => callHub<string>('new_command_id')
export const hubSession = () => callHub<SessionDto | null>('hub_session')
export const hubStaff = () => callHub<StaffDto[]>('hub_staff')
export const hubLogin = (user: string, pin: string) => callHub<SessionDto>('hub_login', { user, pin })
export const hubLogout = () => callHub<null>('hub_logout')
export const hubCreateOwner = (name: string, pin: string) => callHub<SessionDto>('hub_create_owner', { name, pin })
export const hubDrawer = () => callHub<CashSessionDto | null>('hub_drawer')
export const hubOpenDrawer = (sessionId: string, float: string) =>
  callHub<CashSessionDto>('hub_open_drawer', { sessionId, float })
export const hubCloseDrawer = (sessionId: string, counted: string) =>
  callHub<SessionReportDto>('hub_close_drawer', { sessionId, counted })
export const hubIsDemo = () => callHub<boolean>('hub_is_demo')

// The dashboard, the stock, the product form, lots, labels and staff.
export interface DashboardBarDto {
  net: string
  permille: number
  negative: boolean
}
export interface DashboardDayDto extends DashboardBarDto {
  date: string // YYYY-MM-DD
}
export interface DashboardMonthDto extends DashboardBarDto {
  month: string // YYYY-MM
}
export interface ChequeDueRowDto {
  document: string // the sale's number
  line: number
  number: string
  bank: string | null
  due: string
  amount: string
  credited: boolean
  traite: boolean
}
export interface DashboardDto {
  demo?: boolean
  today: string
  currency?: string
  sales_count: number
  sales: string
  credits_count: number
  credits: string
  net: string
  cash: string
  cheques: string
  transfers: string
  on_account: string
  days: DashboardDayDto[]
  months: DashboardMonthDto[]
  mix: { cash: number; cheques: number; transfers: number; on_account: number } // per mille
  cheques_due: ChequeDueRowDto[]
  undated: number
  owed: string
  owing: number
  advances: string
}
export interface StockRowDto {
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
}
export interface SaleDetailLineDto {
  line: number
  product: string
  name_fr: string
  name_ar: string
  qty: string
}
export interface PartnerDto {
  id: string
  kind: 'customer' | 'supplier'
  name: string
  phone: string
  address: string
  nif: string
  nis: string
  rc: string
  ai: string
  terms: 'cash_only' | 'limit' | 'unlimited'
  limit: string | null
  active: boolean
  balance: string
  used: number | null
  over: boolean
}
export interface PhoneDto {
  id: string
  name: string | null
  revoked: boolean
  role: string
}
export interface CatalogueProductDto {
  id: string
  name_fr: string
  name_ar: string
  vat: string
  decimal: boolean
  levels: [string, string][] // [code, base units], base level first
  prices: { level: string; min: string; unit: string }[]
  barcode_levels: [string, string][] // [barcode, level]
  minimum: string | null
  returnables: [string, string, number][] // [level, returnable id, count]
  on_hand: string
}
export interface CatalogueDto {
  items: CatalogueProductDto[]
}
export interface ProductFormDto {
  id: string | null
  name_fr: string
  name_ar: string
  vat: string
  decimal: boolean
  levels: { code: string; per: string; barcode: string }[]
  prices: { level: string; min: string; unit: string }[]
  extra_barcodes: [string, string][]
  minimum: string
  returnables: [string, string, number][]
}
export interface ReturnableDto {
  id: string
  name_fr: string
  name_ar: string
  active: boolean
}
export interface ImportProblemDto {
  row: number
  column: string
  problem: string
}
export interface ImportResultDto {
  created: number
  updated: number
  unchanged: number
  problems: ImportProblemDto[]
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
export interface ShelfLabelDto {
  product: string
  name_fr: string
  name_ar: string
  level: string
  code: string
  modules: string | null // EAN-13 bars, one "0"/"1" per module
  price: string | null
  assigned: boolean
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
export const hubDashboard = () => callHub<DashboardDto>('hub_dashboard')
export const hubStock = () => callHub<StockDto>('hub_stock')
export const hubTopSellers = (days: number) => callHub<SaleDetailLineDto[]>('hub_top_sellers', { days })
export const hubPartners = (kind: 'customer' | 'supplier') => callHub<PartnerDto[]>('hub_partners', { kind })
export const hubPhones = () => callHub<PhoneDto[]>('hub_phones')
export const hubCatalogue = () => callHub<CatalogueDto>('hub_catalogue')
export const hubSaveProduct = (form: ProductFormDto) => callHub<string>('hub_save_product', { form })
export const hubReturnables = () => callHub<ReturnableDto[]>('hub_returnables')
export const hubImportCatalogue = (text: string) => callHub<ImportResultDto>('hub_import_catalogue', { text })
export const hubExpiringLots = (days: number) => callHub<ExpiringLotDto[]>('hub_expiring_lots', { days })
export const hubLabel = (product: string, level: string) => callHub<ShelfLabelDto>('hub_label', { product, level })
export const hubProductLots = (product: string) => callHub<ProductLotsDto>('hub_product_lots', { product })
export const hubRecordLots = (movement: string, lots: LotDto[]) => callHub<null>('hub_record_lots', { movement, lots })
export const hubAddStaff = (name: string, role: Role, pin: string, approverPin: string) =>
  callHub<StaffDto>('hub_add_staff', { name, role, pin, approverPin })
