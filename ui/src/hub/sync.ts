// The state of the books' sync with the cloud, shown by the top bar's badge,
// and the entries the cloud refused, which the sync screen lists.
import { callHub } from './call'

export interface SyncStatusDto {
  state: string
  pending: number
  rejected: number
  last_ok_ms: number | null
  wait_until_ms?: number // while the cloud asked to wait: until when
}

// An entry the cloud refused: what it carries (a sale, a receipt, a
// payment …, with the posting's number) and the cloud's status code.
export interface RefusedEntryDto {
  entry: string
  kind: string
  number: string | null
  code: number
  lane: string
}

export const hubSyncStatus = () => callHub<SyncStatusDto>('hub_sync_status')
export const hubRefusedEntries = () => callHub<RefusedEntryDto[]>('hub_refused_entries')
export const hubResendEntry = (entry: string) => callHub<null>('hub_resend_entry', { entry })
export const hubSetAsideEntry = (entry: string) => callHub<null>('hub_set_aside_entry', { entry })
