// The receipt printer's tickets (receipts, Z reports, delivery notes, run
// sheets): the record, and the lines the core lays it out in.
import { callHub } from './call'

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

export const hubTicket = (ticket: TicketDto) => callHub<TicketTextLineDto[]>('hub_ticket', { ticket })
