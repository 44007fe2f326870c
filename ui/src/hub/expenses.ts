// The month's expenses, and recording one.
import { callHub } from './call'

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

export const hubExpenses = (month: string) => callHub<ExpenseDto[]>('hub_expenses', { month })
export const hubRecordExpense = (form: ExpenseFormDto) => callHub<boolean>('hub_record_expense', { form })
