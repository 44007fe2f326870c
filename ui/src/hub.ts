// callHub: every command of the core goes through here. The command-call
// module is loaded on the first call. A rejection carries the core's error
// text unchanged; callers read it as the error code.
import type { Args } from './core'
import type { PartnerForm } from './shared/forms'

type Invoke = <T>(name: string, args?: Args) => Promise<T>
let invokeFn: Promise<Invoke> | undefined

// Told the name of every command that succeeded, once its answer is in.
type Done = (name: string) => void
const doneListeners = new Set<Done>()
export function onCommandDone(listener: Done): () => void {
  doneListeners.add(listener)
  return () => doneListeners.delete(listener)
}

export async function callHub<T = unknown>(name: string, args: Args = {}): Promise<T> {
  invokeFn ??= import('./core').then((m) => m.invoke as Invoke)
  const answer = await (await invokeFn)<T>(name, args)
  for (const listener of doneListeners) listener(name)
  return answer
}

// The code a command rejects with when its request or its answer was lost on
// the way; its text is `err.offline`.
export const CONNECTION_LOST = 'offline'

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
  minimum?: string | null
  returnables?: [string, string, number][] // [level, returnable id, count]; left out when none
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
  // The catalogue item an edit was opened from: the core refuses the save
  // ("changed") when the product was saved elsewhere since.
  opened?: CatalogueProductDto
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

// --- Sales history, invoices and statements, purchases, promotions,
// variants, warehouses and van counts.
export interface CompanyDto {
  name: string
  address: string
  phone: string
  nif: string
  nis: string
  rc: string
  ai: string
  footer: string
}
export interface PartyDto {
  name: string
  address: string
  phone: string
  nif: string
  nis: string
  rc: string
  ai: string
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
export interface StatementLineDto {
  date: string
  reference: string
  debit: string
  credit: string
  balance: string
  method: string | null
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
export interface TicketDto {
  title?: string
  party?: [string, string][]
  number: string
  date: string
  lines: { description: string; detail: string; amount: string }[]
  totals: [string, string, boolean][]
  payments: [string, string][]
  duplicate: boolean
  rtl?: boolean
  lang?: 'fr' | 'ar' | 'en' // the sheet's language: English sets a label's colon without the French blank
}
export interface TicketTextLineDto {
  text: string
  bold: boolean
  end: string | null
  center: boolean
  rtl: boolean
}
export interface PostedDto {
  number: string
  replayed: boolean
  demo: boolean
}
// A counter sale's answer: the books' stock, once it is posted, of the
// products it took from the shelves, [product, quantity in base units], in
// the warehouse it sold from.
export interface SalePostedDto extends PostedDto {
  on_hand: [string, string][]
}
export interface DeliveryDto {
  id: string
  sale: string
  number: string
  customer_name: string | null
  phone: string | null
  address: string
  note: string
  day: string
  driver: string
  vehicle: string
  status: 'planned' | 'on_the_way' | 'delivered' | 'failed' | 'cancelled'
  reason: string
  total: string
  due: string
  credited: string
  handed_out: [string, number][] // [returnable's name, containers]
  customer_holds: [string, number][] // [returnable's name, containers]
}
export interface DeliveryFormDto {
  command: string
  sale: string
  day: string
  driver: string
  vehicle: string
  address: string
  note: string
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
export interface PurchaseLineFormDto {
  product: string
  level: string
  count: string
  price: string
}
export interface PurchaseFormDto {
  command: string
  supplier: string
  number: string
  date: string
  total: string
  lines: PurchaseLineFormDto[]
}
// The counter's van list answers the same rows as the warehouses list.
export type CounterWarehouseDto = WarehouseDto
export interface WarehouseStockDto {
  product: string
  name_fr: string
  name_ar: string
  levels: [string, string][]
  by: [string, string][]
}
export interface WarehouseDto {
  id: string
  name: string
  active: boolean
  counter: boolean
  van: boolean
}
export interface TransferDto {
  command: string
  from: string
  to: string
  lines: { product: string; level: string; count: string }[]
  note: string
}
export interface VanSheetLineDto {
  product: string
  name_fr: string
  name_ar: string
  levels: [string, string][]
  expected: string
}
export interface VanCountDto {
  command: string
  van: string
  note: string
  lines: { product: string; level: string; count: string; expected: string }[]
}
export interface VanCountResultDto {
  product: string
  expected: string
  counted: string
  difference: string
}
export interface PromotionDto {
  id: string
  product: string
  level: string
  buy: string
  free: string
  from: string
  until: string
  active: boolean
}
export interface VariantDto {
  product: string
  family: string
  label_fr: string
  label_ar: string
}

export const hubCompany = () => callHub<CompanyDto>('hub_company')
export const hubStatement = (partner: string) => callHub<StatementLineDto[]>('hub_statement', { partner })
export const hubSales = (days: number) => callHub<DocumentListDto>('hub_sales', { days })
export const hubSaleDetail = (document: string) => callHub<SaleDetailLineDto[]>('hub_sale_detail', { document })
export const hubSaleReprint = (document: string) => callHub<SaleDto | null>('hub_sale_reprint', { document })
export const hubTicket = (ticket: TicketDto) => callHub<TicketTextLineDto[]>('hub_ticket', { ticket })
export const hubInvoice = (document: string) => callHub<InvoiceDto | null>('hub_invoice', { document })
export const hubWhatsapp = (phone: string, text: string) => callHub<null>('hub_whatsapp', { phone, text })
export const hubDeliveryOf = (sale: string) => callHub<DeliveryDto | null>('hub_delivery_of', { sale })
export const hubPlanDelivery = (form: DeliveryFormDto) => callHub<DeliveryDto>('hub_plan_delivery', { form })
export const hubReturnSale = (form: ReturnFormDto) => callHub<PostedDto>('hub_return_sale', { form })
export const hubPostPurchase = (form: PurchaseFormDto) => callHub<PostedDto>('hub_post_purchase', { form })
export const hubWarehouses = () => callHub<CounterWarehouseDto[]>('hub_warehouses')
export const hubWarehouseStock = () => callHub<WarehouseStockDto[]>('hub_warehouse_stock')
export const hubSaveWarehouse = (form: WarehouseDto) => callHub<CounterWarehouseDto>('hub_save_warehouse', { form })
export const hubTransfer = (form: TransferDto) => callHub<unknown>('hub_transfer', { form })
export const hubSetCounterWarehouse = (warehouse: string) => callHub<null>('hub_set_counter_warehouse', { warehouse })
export const hubVanSheet = (van: string) => callHub<VanSheetLineDto[]>('hub_van_sheet', { van })
export const hubCountVan = (form: VanCountDto) => callHub<VanCountResultDto[]>('hub_count_van', { form })
export const hubPromotions = () => callHub<PromotionDto[]>('hub_promotions')
export const hubSavePromotion = (form: PromotionDto) => callHub<PromotionDto>('hub_save_promotion', { form })
export const hubVariants = () => callHub<VariantDto[]>('hub_variants')
export const hubCreateVariants = (model: string, labels: { fr: string; ar: string }[]) =>
  callHub<VariantDto[]>('hub_create_variants', { model, labels })

// The counter's commands.
export interface CreditDto {
  name: string
  terms: 'cash_only' | 'limit' | 'unlimited'
  limit: string | null
  balance: string
}
export interface SyncStatusDto {
  state: string
  pending: number
  rejected: number
  last_ok_ms: number | null
}
// The sale's checkout as the counter session answers it; the counter adds
// payments and the warehouse before sending it.
export interface Checkout {
  total: string
  currency: string
  customer: string | null
  [key: string]: unknown
}
export type CardNetwork = 'cib' | 'edahabia' | 'baridimob'
// A payment as the counter's settlement and the sale command take it.
export type Tender =
  | { cash: { amount: string } }
  | { cheque: { amount: string; number: string; bank: string; due: [number, number, number] } }
  | { card: { amount: string; network: CardNetwork; reference: string } }
  | { on_account: { amount: string } }
export interface SaleCommand {
  command: string
  checkout: Checkout & { payments: Tender[]; warehouse: string | null }
  atUnixSecs: number
  catalogueVersion: number
}
// The answer's text unread, UTF-8 bytes from the door: the counter module reads
// a catalogue of 100,000 products itself (Counter.fromAnswer).
export async function hubSnapshotText(van: string | null): Promise<string | Uint8Array> {
  return (await import('./core')).invokeText('hub_snapshot', { van })
}
export const hubCounterVans = () => callHub<CounterWarehouseDto[]>('hub_counter_vans')
export const hubCustomerCredit = (customer: string) => callHub<CreditDto>('hub_customer_credit', { customer })
export const hubValidateSale = (sale: SaleCommand) => callHub<SalePostedDto>('hub_validate_sale', { ...sale })
export const hubCloseOrder = (order: string, end: OrderEnd) =>
  callHub<unknown>('hub_close_order', { order, end })
export const hubSyncStatus = () => callHub<SyncStatusDto>('hub_sync_status')

// ---- Settings, deliveries, orders, collections, phones and data entry ----
export interface BackupDto {
  file: string
  bytes: number
}
export interface AccountantDto {
  id: string
  name: string
}
export interface AccountantInviteDto {
  code: string
  expires_in_secs: number
}
export interface JournalCloudDto {
  points: number
  latest: unknown
  agrees: boolean
  rewritten: number[]
  removed: number[]
}
export interface IntegrityDto {
  lines: number
  head: string
  intact: boolean
  broken_at: number | null
  altered: string[]
  missing: string[]
  guarded: boolean
  cloud: JournalCloudDto | null
  cloud_problem: string | null
}
export interface SwitchDto {
  site: string
  invoice: string
  credit_note: string
  proforma: string
  delivery_note: string
  order: string
  catalogue: boolean
  accountant: boolean
}
export interface DeliveryMoveDto {
  id: string
  to: string
  reason: string
  day: string
  driver: string
}
export interface RunSheetDto {
  day: string
  driver: string
  deliveries: DeliveryDto[]
  to_collect: string
}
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
export interface CollectionMethod {
  kind: string
  number?: string
  bank?: string
  due?: string
  network?: string
  reference?: string
}
export interface CollectionDto {
  id: string
  phone: string | null
  customer: string
  amount: string
  method: CollectionMethod | null
  note: string
  state: string
  receipt_number: string | null
  reason: string | null
  received_at: string
}
export interface CollectionReceivedDto {
  number: string
  replayed: boolean
  closed: boolean
}
export interface PairingCodeDto {
  code: string
  expires_in_secs: number
  qr_svg: string | null
}
export interface EntryItemDto {
  id: string
  type: string
  status: string
  received_at: string | null
  result: Record<string, unknown> | null
  issues: string[]
  foreign_currency: boolean
}
export interface EntrySubmitDto {
  status: string
  issues: string[]
}

export const hubSaveCompany = (company: CompanyDto) => callHub<CompanyDto>('hub_save_company', { company })
export const hubBackups = () => callHub<[string, BackupDto[]]>('hub_backups')
export const hubBackupNow = () => callHub<BackupDto>('hub_backup_now')
export const hubAccountants = () => callHub<AccountantDto[]>('hub_accountants')
export const hubAccountantInvite = () => callHub<AccountantInviteDto>('hub_accountant_invite')
export const hubUnlinkAccountant = (accountant: string) => callHub<null>('hub_unlink_accountant', { accountant })
export const hubIntegrity = () => callHub<IntegrityDto>('hub_integrity')
export const hubResetDemo = () => callHub<null>('hub_reset_demo')
export const hubSwitchToReal = (form: SwitchDto) => callHub<null>('hub_switch_to_real', { form })
export const hubDeliveries = (from: string, to: string) => callHub<DeliveryDto[]>('hub_deliveries', { from, to })
export const hubMoveDelivery = (form: DeliveryMoveDto) => callHub<DeliveryDto>('hub_move_delivery', { form })
export const hubRunSheet = (day: string, driver: string) => callHub<RunSheetDto>('hub_run_sheet', { day, driver })
export const hubOrders = () => callHub<OrderDto[]>('hub_orders')
export const hubClaimOrder = (order: string) => callHub<OrderClaimDto>('hub_claim_order', { order })
export const hubCollections = () => callHub<CollectionDto[]>('hub_collections')
export const hubReceiveCollection = (collection: string) =>
  callHub<CollectionReceivedDto>('hub_receive_collection', { collection })
export const hubRefuseCollection = (collection: string, reason: string) =>
  callHub<null>('hub_refuse_collection', { collection, reason })
export const hubPairingCode = (owner: boolean) => callHub<PairingCodeDto>('hub_pairing_code', { owner })
export const hubRevokePhone = (phone: string) => callHub<null>('hub_revoke_phone', { phone })
export const hubEntryList = () => callHub<EntryItemDto[]>('hub_entry_list')
export const hubEntryPhoto = (capture: string) => callHub<unknown>('hub_entry_photo', { capture })
export const hubSubmitEntry = (capture: string, fields: Record<string, string>) =>
  callHub<EntrySubmitDto>('hub_submit_entry', { capture, fields })
// ---- Accounts: partners and their statements, payments, cheques, reminders,
// returnable containers, the month's VAT, expenses.
export interface AccountPaymentDto {
  command: string
  partner: string
  amount: string
  method: string
  reference: string
  bank: string
  due: string
}
export interface RetailerDto {
  id: string
  customer_id: string
  customer: string
  revoked: boolean
  created_at: string
}
export interface RetailerInviteDto {
  code: string
  expires_in_secs: number
  link: string | null
}
export interface ChequeDto {
  key: string
  number: string
  bank: string
  due: string | null
  amount: string
  customer_name: string
  origin: string
  received: string
  status: string
  status_day: string
  note: string
  debited: boolean
  overdue: boolean
  traite: boolean
}
export interface ChequeMoveDto {
  key: string
  to: string
  day: string
  note: string
}
export interface DebtDto {
  customer: string
  name: string
  phone: string
  balance: string
  over: boolean
  days: number | null
}
export interface ChequeReminderDto {
  customer: string
  name: string
  phone: string
  number: string
  bank: string
  due: string | null
  amount: string
  kind: string
  traite: boolean
}
export interface RemindersDto {
  debts: DebtDto[]
  cheques: ChequeReminderDto[]
}
export interface ReturnableFormDto {
  id: string | null
  name_fr: string
  name_ar: string
  active: boolean
}
export interface ReturnableBalanceDto {
  customer: string
  customer_name: string
  returnable: string
  name_fr: string
  name_ar: string
  qty: number
}
export interface ReturnablesBackDto {
  command: string
  customer: string
  returnable: string
  qty: string
  note: string
}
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
export interface ExpenseDto {
  id: string
  date: string
  category: string
  label: string
  amount: string
  method: string
  reference: string | null
  from_drawer: boolean
}
export interface ExpenseFormDto {
  command: string
  category: string
  label: string
  amount: string
  method: string
  reference: string
  bank: string
  due: string
}

export const hubSavePartner = (form: PartnerForm) => callHub<PartnerDto>('hub_save_partner', { form })
export const hubImportPartners = (text: string) => callHub<ImportResultDto>('hub_import_partners', { text })
export const hubReceivePayment = (form: AccountPaymentDto) => callHub<PostedDto>('hub_receive_payment', { form })
export const hubPaySupplier = (form: AccountPaymentDto) => callHub<PostedDto>('hub_pay_supplier', { form })
export const hubRetailers = () => callHub<RetailerDto[]>('hub_retailers')
export const hubRetailerInvite = (customer: string) => callHub<RetailerInviteDto>('hub_retailer_invite', { customer })
export const hubRevokeRetailer = (retailer: string) => callHub<null>('hub_revoke_retailer', { retailer })
export const hubCheques = () => callHub<ChequeDto[]>('hub_cheques')
export const hubMoveCheque = (form: ChequeMoveDto) => callHub<ChequeDto>('hub_move_cheque', { form })
export const hubReminders = () => callHub<RemindersDto>('hub_reminders')
export const hubReturnableBalances = () => callHub<ReturnableBalanceDto[]>('hub_returnable_balances')
export const hubReturnReturnables = (form: ReturnablesBackDto) => callHub<null>('hub_return_returnables', { form })
export const hubAdjustReturnables = (form: ReturnablesBackDto) => callHub<null>('hub_adjust_returnables', { form })
export const hubSaveReturnable = (form: ReturnableFormDto) => callHub<string>('hub_save_returnable', { form })
export const hubVat = (month: string) => callHub<VatMonthDto>('hub_vat', { month })
export const hubExpenses = (month: string) => callHub<ExpenseDto[]>('hub_expenses', { month })
export const hubRecordExpense = (form: ExpenseFormDto) => callHub<boolean>('hub_record_expense', { form })
