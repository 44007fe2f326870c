// The purchase form's pure parts.
import type { PurchaseFormDto, PurchaseLineFormDto } from '../../hub/purchases'
import { businessDay } from '../../i18n/format'

export const emptyPurchaseLine = (): PurchaseLineFormDto => ({ product: '', level: '', count: '', price: '' })

// Dated today as the core counts days (UTC+1).
export function emptyPurchaseForm(nowMs: number): PurchaseFormDto {
  return { command: '', supplier: '', number: '', date: businessDay(nowMs), total: '', lines: [emptyPurchaseLine()] }
}

// A product's largest packaging: the last of its levels, or none.
export function lastLevel(levels: readonly (readonly [string, string])[] | undefined): string {
  return levels?.length ? levels[levels.length - 1][0] : ''
}

// A level by its name, as the counter shows it, with its base units: Carton (12).
export const levelOption = ([code, per]: readonly [string, string], name: (code: string) => string) => `${name(code)} (${per})`
