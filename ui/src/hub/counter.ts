// The counter's commands: its catalogue, its vans, a customer's credit, and
// the sale command.
import { callHub, heard } from './call'
import type { PartnerDto } from './partners'
import type { PostedDto } from './postings'
import type { CounterWarehouseDto } from './warehouses'

export interface CreditDto {
  name: string
  terms: PartnerDto['terms']
  limit: string | null
  balance: string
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
// A counter sale's answer: the books' stock, once it is posted, of the
// products it took from the shelves, [product, quantity in base units], in
// the warehouse it sold from, which it names.
export interface SalePostedDto extends PostedDto {
  on_hand: [string, string][]
  over_limit?: boolean // a van order's sale past the customer's limit, posted all the same
  warehouse?: string // the warehouse `on_hand` is of: the one the sale left from
}

// The answer's text unread, UTF-8 bytes from the door: the counter module reads
// a catalogue of 100,000 products itself (Counter.fromAnswer).
export async function hubSnapshotText(van: string | null): Promise<string | Uint8Array> {
  try {
    return await (await import('../core')).invokeText('hub_snapshot', { van })
  } catch (e) {
    throw heard(e)
  }
}
export const hubCounterVans = () => callHub<CounterWarehouseDto[]>('hub_counter_vans')
export const hubCustomerCredit = (customer: string) => callHub<CreditDto>('hub_customer_credit', { customer })
export const hubValidateSale = (sale: SaleCommand) => callHub<SalePostedDto>('hub_validate_sale', { ...sale })
