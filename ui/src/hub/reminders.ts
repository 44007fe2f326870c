// Whom to remind: the customers in debt, and the cheques coming due or bounced.
import { callHub } from './call'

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

export const hubReminders = () => callHub<RemindersDto>('hub_reminders')
