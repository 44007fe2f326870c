// Customers and suppliers: the lists, the partner form, their CSV import,
// statements and the payments received from or made to them.
import { callHub } from './call'
import type { PartyDto } from './company'
import type { ImportResultDto } from './csvImport'
import type { PostedDto } from './postings'

export interface PartnerDto extends PartyDto {
  id: string
  kind: 'customer' | 'supplier'
  terms: 'cash_only' | 'limit' | 'unlimited'
  limit: string | null
  active: boolean
  balance: string
  used: number | null
  over: boolean
}
// What the partner form edits and hub_save_partner takes: the partner's own
// fields, with no id yet for a new one; the balance and credit used are the books'.
export interface PartnerForm extends Omit<PartnerDto, 'id' | 'balance' | 'used' | 'over'> {
  id: string | null
}
export interface StatementLineDto {
  date: string
  reference: string
  debit: string
  credit: string
  balance: string
  method: string | null
}
export interface AccountPaymentDto {
  command: string
  partner: string
  amount: string
  method: string
  reference: string
  bank: string
  due: string
}

export const hubPartners = (kind: PartnerDto['kind']) => callHub<PartnerDto[]>('hub_partners', { kind })
export const hubStatement = (partner: string) => callHub<StatementLineDto[]>('hub_statement', { partner })
export const hubSavePartner = (form: PartnerForm) => callHub<PartnerDto>('hub_save_partner', { form })
export const hubImportPartners = (text: string) => callHub<ImportResultDto>('hub_import_partners', { text })
export const hubReceivePayment = (form: AccountPaymentDto) => callHub<PostedDto>('hub_receive_payment', { form })
export const hubPaySupplier = (form: AccountPaymentDto) => callHub<PostedDto>('hub_pay_supplier', { form })
