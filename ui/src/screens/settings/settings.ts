// The settings screen's rules that need no page.
import type { JournalCloudDto, SwitchDto } from '../../hub/settings'

// A backup's size: megabytes with one decimal from 1 MiB up, else whole
// kilobytes, never below 1.
export function fileSize(bytes: number): string {
  const MiB = 1_048_576
  if (bytes >= MiB) return `${(bytes / MiB).toFixed(1)} MB`
  return `${Math.max(1, Math.round(bytes / 1024))} KB`
}

export function newSwitchForm(): SwitchDto {
  return { site: '', invoice: 'FA', credit_note: 'AV', proforma: 'PF', delivery_note: 'BL', order: 'BC', catalogue: false, accountant: false }
}

// The site code as sent: upper case, letters A-Z and digits only.
export function cleanSite(site: string): string {
  return site.toUpperCase().replace(/[^A-Z0-9]/g, '')
}

export function canSwitch(form: SwitchDto): boolean {
  return form.accountant && form.site.trim() !== ''
}

export function switchToSend(form: SwitchDto): SwitchDto {
  return { ...form, site: cleanSite(form.site) }
}

// What the comparison with the cloud's points allows the screen to say.
// Agreement is claimed only over a walk that reached the cloud's last point,
// and then with how far that point reaches into the books.
export type CloudVerdict = 'none_kept' | 'differs' | 'partial' | 'empty' | 'agrees_through' | 'agrees'
export function cloudVerdict(cloud: JournalCloudDto): CloudVerdict {
  if (cloud.none_kept) return 'none_kept'
  if (cloud.rewritten.length > 0 || cloud.removed.length > 0) return 'differs'
  if (!cloud.complete) return 'partial'
  if (cloud.latest === null) return 'empty'
  return cloud.latest < cloud.last_line ? 'agrees_through' : 'agrees'
}
