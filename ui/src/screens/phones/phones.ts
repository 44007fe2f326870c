// The phones screen's rules that need no page.
import type { PhoneDto } from '../../hub/phones'

// Seconds left as minutes and two-digit seconds: 9:05.
export function countdown(secs: number): string {
  const s = Math.max(0, Math.floor(secs))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

export const activeIds = (phones: readonly PhoneDto[]) => new Set(phones.filter((p) => !p.revoked).map((p) => p.id))

// A phone active now that was not active when the code was issued: the code
// has been used.
export function newPhoneAppeared(phones: readonly PhoneDto[], before: ReadonlySet<string>): boolean {
  return phones.some((p) => !p.revoked && !before.has(p.id))
}
