// The drawer dialogs' rules and the Z report's figures, kept out of the
// components so they can be checked without a page.
import type { SessionReportDto } from '../hub/drawer'
import { businessDay, formatDay, formatInstant } from '../i18n/format'
import { errorText, hasKey, localeInfo, translate, type Language } from '../i18n/locale'
import { parseAmount } from '../i18n/format'

// An amount text as cents, so "1500" and "1500.00" are the same amount.
function cents(amount: string): bigint {
  const [whole, fraction = ''] = amount.split('.')
  return BigInt(whole) * 100n + BigInt((fraction + '00').slice(0, 2))
}

export type CloseStep =
  | { kind: 'invalid' } // show drawer.amount, forget the check value
  | { kind: 'ask'; check: string } // keep this amount and ask again
  | { kind: 'close'; amount: string } // same amount twice: send it

// One submit of the close dialog: the counted cash is asked twice.
export function closeStep(check: string | undefined, typed: string): CloseStep {
  const amount = parseAmount(typed)
  if (amount === undefined) return { kind: 'invalid' }
  if (check !== undefined && cents(check) === cents(amount)) return { kind: 'close', amount }
  return { kind: 'ask', check: amount }
}

// Codes meaning the core's drawer is not the one the screen holds.
const STALE = new Set(['conflict', 'session_open', 'no_cash_session'])

// The text of a refused opening or close, and whether the shell must resync.
export function drawerFailure(lang: Language, code: string): { text: string; stale: boolean } {
  const text = hasKey(`err.${code}`) ? errorText(lang, code) : translate(lang, 'err.other')
  return { text, stale: STALE.has(code) }
}

// The table of the Z report, top to bottom; the last row is the difference.
export const Z_ROWS = [
  ['z.cash', 'cash'],
  ['z.cheques', 'cheques'],
  ['z.transfers', 'transfers'],
  ['z.on_account', 'on_account'],
  ['z.receipts', 'receipts'],
  ['z.payouts', 'payouts'],
  ['z.refunds', 'refunds'],
  ['z.float', 'float'],
  ['z.expected', 'expected'],
  ['z.counted', 'counted'],
  ['z.difference', 'difference'],
] as const satisfies readonly (readonly [string, keyof SessionReportDto])[]

// Less cash counted than expected.
export const isShort = (difference: string) => difference.startsWith('-')

// "17/12/2026 08:05 → 18:30 · 12 vente(s)", in Algiers time (UTC+1 all
// year); a drawer closed on another day than it opened gives the closing
// day too ("01/12/2026 08:00 → 03/12/2026 18:30"). Days are written as the
// page writes days, day first in every language (Arabic's own date puts
// marks that show it year first); the arrow points the way the line reads.
export function zSpan(z: Pick<SessionReportDto, 'opened_at_ms' | 'closed_at_ms' | 'sales_count'>, lang: Language): string {
  const time = (ms: number) => formatInstant(ms, lang, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
  const arrow = localeInfo(lang).dir === 'rtl' ? '←' : '→'
  const opened = businessDay(z.opened_at_ms)
  const closed = businessDay(z.closed_at_ms)
  const closing = closed === opened ? time(z.closed_at_ms) : `${formatDay(closed)} ${time(z.closed_at_ms)}`
  return `${formatDay(opened)} ${time(z.opened_at_ms)} ${arrow} ${closing} · ${z.sales_count} ${translate(lang, 'z.sales')}`
}
