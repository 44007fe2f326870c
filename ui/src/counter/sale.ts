// The sale command sent to the core, and which failures are final.
import { CONNECTION_LOST } from '../hub/call'
import type { Checkout, SaleCommand, Tender } from '../hub/counter'
import { hasKey } from '../i18n/locale'

export const SALE_REFUSALS = [
  'conflict', 'currency', 'empty', 'clock', 'payments', 'customer_required', 'customer', 'credit_limit',
  'catalogue_changed', 'pack', 'pricing', 'van', 'free',
] as const

export const isSaleRefusal = (code: string) => (SALE_REFUSALS as readonly string[]).includes(code)

export function buildSaleCommand(
  command: string,
  checkout: Checkout,
  payments: Tender[],
  warehouse: string | null,
  nowMs: number,
  catalogueVersion: number,
): SaleCommand {
  return {
    command,
    checkout: { ...checkout, payments, warehouse },
    atUnixSecs: Math.floor(nowMs / 1000),
    catalogueVersion,
  }
}

// Failures F10 gets past once their cause has gone, with their words.
const PASSING: Record<string, string> = { [CONNECTION_LOST]: 'err.offline', disk_full: 'err.disk_full' }
const passing = (code: string) => Object.prototype.hasOwnProperty.call(PASSING, code)

// The text of a sale that could not be sent: the failure text and why, in
// brackets. A lost connection or a full disk says so in the page's words,
// and keeps the failure text that tells F10 sends the sale again.
export function sendFailedText(code: string, t: (key: string) => string): string {
  return `${t('sale.failed')} (${passing(code) ? t(PASSING[code]) : code})`
}

// The text of a failed send: the dictionary's own text for a known code,
// else the refusal or failure text with the code in brackets.
export function saleFailureText(code: string, t: (key: string) => string): string {
  if (passing(code)) return sendFailedText(code, t)
  if (hasKey(`err.${code}`)) return t(`err.${code}`)
  return isSaleRefusal(code) ? `${t('sale.refused')} (${code})` : sendFailedText(code, t)
}
