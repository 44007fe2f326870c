// The warehouses screen's pure parts: quantities per warehouse, transfer
// lines, and the van count's lines.
import type { CounterWarehouseDto, TransferDto, VanCountDto, VanSheetLineDto, WarehouseDto, WarehouseStockDto } from '../../hub/warehouses'

export const emptyWarehouse = (): WarehouseDto => ({ id: '', name: '', active: true, counter: false, van: false })
export const emptyTransfer = (): TransferDto => ({ command: '', from: '', to: '', lines: [], note: '' })

export const inUse = (warehouses: readonly CounterWarehouseDto[]) => warehouses.filter((w) => w.active)

export function quantityIn(row: Pick<WarehouseStockDto, 'by'>, warehouse: string): string {
  return row.by.find(([id]) => id === warehouse)?.[1] ?? '0'
}

const lastCode = (levels: readonly (readonly [string, string])[]) => (levels.length ? levels[levels.length - 1][0] : '')

// One line per product: a second choice of the same product adds nothing.
export function addTransferLine(lines: TransferDto['lines'], product: Pick<WarehouseStockDto, 'product' | 'levels'>): TransferDto['lines'] {
  if (lines.some((l) => l.product === product.product)) return lines
  return [...lines, { product: product.product, level: lastCode(product.levels), count: '1' }]
}

// `from` takes the first warehouse in use and `to` the second while empty.
export function fillEnds(form: Pick<TransferDto, 'from' | 'to'>, used: readonly CounterWarehouseDto[]): void {
  if (!form.from && used[0]) form.from = used[0].id
  if (!form.to && used[1]) form.to = used[1].id
}

export interface CountEntry {
  level: string
  count: string
}

export function sheetEntries(sheet: readonly VanSheetLineDto[]): Record<string, CountEntry> {
  return Object.fromEntries(sheet.map((l) => [l.product, { level: l.levels[0]?.[0] ?? '', count: '' }]))
}

// The count's lines in the sheet's order, or undefined while one is left blank.
export function vanCountLines(sheet: readonly VanSheetLineDto[], entries: Record<string, CountEntry>): VanCountDto['lines'] | undefined {
  const lines = sheet.map((l) => ({
    product: l.product,
    level: entries[l.product]?.level ?? '',
    count: (entries[l.product]?.count ?? '').trim(),
    expected: l.expected,
  }))
  return lines.some((l) => l.count === '') ? undefined : lines
}
