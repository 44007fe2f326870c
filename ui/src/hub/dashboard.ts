// The dashboard's figures.
import { callHub } from './call'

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

export const hubDashboard = () => callHub<DashboardDto>('hub_dashboard')
