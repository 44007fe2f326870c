// The cash drawer's session: opened with its float, closed into its Z report.
import { callHub } from './call'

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

export const hubDrawer = () => callHub<CashSessionDto | null>('hub_drawer')
export const hubOpenDrawer = (sessionId: string, float: string) =>
  callHub<CashSessionDto>('hub_open_drawer', { sessionId, float })
export const hubCloseDrawer = (sessionId: string, counted: string) =>
  callHub<SessionReportDto>('hub_close_drawer', { sessionId, counted })
