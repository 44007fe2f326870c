// The documents photographed on a phone, to be entered into the books.
import { callHub } from './call'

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

export const hubEntryList = () => callHub<EntryItemDto[]>('hub_entry_list')
export const hubEntryPhoto = (capture: string) => callHub<unknown>('hub_entry_photo', { capture })
export const hubSubmitEntry = (capture: string, fields: Record<string, string>) =>
  callHub<EntrySubmitDto>('hub_submit_entry', { capture, fields })
