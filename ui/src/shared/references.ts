// The books key their records by ids that mean nothing to a person; a screen
// or a printed sheet shows a number, a name or a method in their place.
import type { ChequeDto } from '../hub/cheques'

const RECORD_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i

export const isRecordId = (text: string | null | undefined): boolean => RECORD_ID.test(text?.trim() ?? '')

// "0048213 · BNA Sétif" per receipt that came with a cheque or a bill.
export function chequesByReceipt(cheques: readonly Pick<ChequeDto, 'origin' | 'number' | 'bank'>[]): Map<string, string> {
  const notes = new Map<string, string>()
  for (const c of cheques) {
    if (isRecordId(c.origin)) notes.set(c.origin, [c.number, c.bank].filter((x) => x.trim() !== '').join(' · '))
  }
  return notes
}

// A purchase is recorded as "<supplier id>:<invoice number>"; people know it
// by the invoice number printed on the supplier's paper.
export function invoiceNumberOf(posted: string): string {
  const colon = posted.indexOf(':')
  return colon > 0 && isRecordId(posted.slice(0, colon)) ? posted.slice(colon + 1) : posted
}
