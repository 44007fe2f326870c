// The state of the books' sync with the cloud, shown by the top bar's badge.
import { callHub } from './call'

export interface SyncStatusDto {
  state: string
  pending: number
  rejected: number
  last_ok_ms: number | null
}

export const hubSyncStatus = () => callHub<SyncStatusDto>('hub_sync_status')
