// The lots dialog's editor: its starting lines and the lines sent.
import type { LotDto, LotReceiptDto } from '../../hub/stock'

export interface LotLine {
  code: string
  expiry: string // "" for none
  qty: string
}

export function editorLines(receipt: LotReceiptDto): LotLine[] {
  if (receipt.lots.length === 0) return [{ code: '', expiry: '', qty: receipt.qty }]
  return receipt.lots.map((l) => ({ code: l.code, expiry: l.expiry ?? '', qty: l.qty }))
}

// Only lines with both a code and a quantity; the expiry as typed.
export function lotsToSend(lines: readonly LotLine[]): LotDto[] {
  return lines
    .filter((l) => l.code.trim() !== '' && l.qty.trim() !== '')
    .map((l) => ({ code: l.code, expiry: l.expiry, qty: l.qty }))
}

// A purchase's number is kept as "<supplier id>:<supplier's number>"; the
// supplier's own number is what is printed on the cartons' paperwork.
const SUPPLIER_PREFIX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}:/

export function receiptNumber(number: string): string {
  return number.replace(SUPPLIER_PREFIX, '')
}
