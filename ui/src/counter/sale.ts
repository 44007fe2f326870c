// The sale command sent to the core, and which failures are final.
import { CONNECTION_LOST } from '../hub/call'
import type { Checkout, SaleCommand, Tender } from '../hub/counter'
import { hasKey } from '../i18n/locale'

export const SALE_REFUSALS = [
  'conflict', 'currency', 'empty', 'clock', 'payments', 'customer_required', 'customer', 'credit_limit',
  'catalogue_changed', 'pack', 'pricing', 'van', 'free',
] as const

// The books no longer cover these lines in the sale's warehouse:
// "stock:<product>=<on hand>;<product>=<on hand>…", the figures the books hold.
const STOCK = 'stock:'

export const isSaleRefusal = (code: string) => (SALE_REFUSALS as readonly string[]).includes(code) || code.startsWith(STOCK)

// The figures of a stock refusal, [product, quantity in base units], or
// undefined for any other code.
export function stockFigures(code: string): [string, string][] | undefined {
  if (!code.startsWith(STOCK)) return undefined
  const figures: [string, string][] = []
  for (const pair of code.slice(STOCK.length).split(';')) {
    const at = pair.indexOf('=')
    if (at <= 0) continue
    const qty = pair.slice(at + 1)
    if (/^-?\d+(\.\d{1,3})?$/.test(qty)) figures.push([pair.slice(0, at), qty])
  }
  return figures
}

// The refusals the books answer only for a command they do not hold (the
// receipt is looked up before them): a sale sent again and refused so was
// never posted, and its basket may be sold. Any other refusal of a sale sent
// again leaves it unknown whether the books hold it.
const NEVER_POSTED = new Set([
  'clock', 'catalogue_changed', 'credit_limit', 'customer', 'customer_required', 'payments', 'empty', 'van', 'free',
  'pricing', 'currency',
])
export const neverPosted = (code: string) => NEVER_POSTED.has(code) || code.startsWith(STOCK)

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

// The moment a sale's receipt prints, on a 24-hour clock in Algiers' time
// (fr-DZ alone would print "11:01:06 PM"): the sale's own, also for a sale
// sent again after a restart.
export function saleDate(ms: number): string {
  return new Date(ms).toLocaleString('fr-DZ', { timeZone: 'Africa/Algiers', hourCycle: 'h23' })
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
  if (code.startsWith(STOCK)) return t('err.stock')
  if (hasKey(`err.${code}`)) return t(`err.${code}`)
  return isSaleRefusal(code) ? `${t('sale.refused')} (${code})` : sendFailedText(code, t)
}
