// The settings: backups, the accountants, the journal's integrity, and the
// demo books.
import { callHub } from './call'

export interface BackupDto {
  file: string
  bytes: number
}
export interface AccountantDto {
  id: string
  name: string
}
export interface AccountantInviteDto {
  code: string
  expires_in_secs: number
}
export interface JournalCloudDto {
  points: number // distinct points compared
  latest: number | null // the highest of them
  agrees: boolean // complete, and nothing differs
  rewritten: number[]
  removed: number[]
  last_line: number // the books' last journal line when compared
  complete: boolean // the walk reached the cloud's last point
  none_kept: boolean // no point came back, though the cloud took some
}
export interface IntegrityDto {
  lines: number
  head: string
  intact: boolean
  broken_at: number | null
  altered: string[]
  missing: string[]
  guarded: boolean
  cloud: JournalCloudDto | null
  cloud_problem: string | null
}
export interface SwitchDto {
  site: string
  invoice: string
  credit_note: string
  proforma: string
  delivery_note: string
  order: string
  catalogue: boolean
  accountant: boolean
}

export const hubIsDemo = () => callHub<boolean>('hub_is_demo')
export const hubBackups = () => callHub<[string, BackupDto[]]>('hub_backups')
export const hubBackupNow = () => callHub<BackupDto>('hub_backup_now')
export const hubAccountants = () => callHub<AccountantDto[]>('hub_accountants')
export const hubAccountantInvite = () => callHub<AccountantInviteDto>('hub_accountant_invite')
export const hubUnlinkAccountant = (accountant: string) => callHub<null>('hub_unlink_accountant', { accountant })
export const hubIntegrity = () => callHub<IntegrityDto>('hub_integrity')
export const hubResetDemo = () => callHub<null>('hub_reset_demo')
export const hubSwitchToReal = (form: SwitchDto) => callHub<null>('hub_switch_to_real', { form })
