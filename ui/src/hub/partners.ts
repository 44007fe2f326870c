// Customers and suppliers: the lists, the partner form, their CSV import,
// statements and the payments received from or made to them.
import { callHub } from './call'
import type { ImportResultDto } from './csvImport'
import type { PostedDto } from './postings'
import type { PartnerForm } from '../shared/forms'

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

export const hubPartners = (kind: 'customer' | 'supplier') => callHub<PartnerDto[]>('hub_partners', { kind })
export const hubStatement = (partner: string) => callHub<StatementLineDto[]>('hub_statement', { partner })
export const hubSavePartner = (form: PartnerForm) => callHub<PartnerDto>('hub_save_partner', { form })
export const hubImportPartners = (text: string) => callHub<ImportResultDto>('hub_import_partners', { text })
export const hubReceivePayment = (form: AccountPaymentDto) => callHub<PostedDto>('hub_receive_payment', { form })
export const hubPaySupplier = (form: AccountPaymentDto) => callHub<PostedDto>('hub_pay_supplier', { form })
