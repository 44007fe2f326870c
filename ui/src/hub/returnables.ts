// Returnable containers: their list, their form, and what each customer holds.
import { callHub } from './call'

export interface ReturnableDto {
  id: string
  name_fr: string
  name_ar: string
  active: boolean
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

export const hubReturnables = () => callHub<ReturnableDto[]>('hub_returnables')
export const hubReturnableBalances = () => callHub<ReturnableBalanceDto[]>('hub_returnable_balances')
export const hubReturnReturnables = (form: ReturnablesBackDto) => callHub<null>('hub_return_returnables', { form })
export const hubAdjustReturnables = (form: ReturnablesBackDto) => callHub<null>('hub_adjust_returnables', { form })
export const hubSaveReturnable = (form: ReturnableFormDto) => callHub<string>('hub_save_returnable', { form })
