// Small data functions of the forms that post through the core.
import type { PartnerForm } from '../hub/partners'

export function emptyPartnerForm(kind: PartnerForm['kind']): PartnerForm {
  return { id: null, kind, name: '', phone: '', address: '', nif: '', nis: '', rc: '', ai: '', terms: 'cash_only', limit: null, active: true }
}

export interface PurchaseLine {
  product: string
  level: string
  count: string
  price: string
}

export function purchaseLinesToSend<L extends PurchaseLine>(lines: readonly L[]): L[] {
  return lines.filter((l) => l.product !== '' || l.count.trim() !== '' || l.price.trim() !== '')
}

export const ENTRY_FIELDS = ['supplier_name', 'supplier_tax_id', 'number', 'date', 'net', 'vat', 'stamp', 'total'] as const
export type EntryFields = Record<(typeof ENTRY_FIELDS)[number], string>

export function entryFields(result: Record<string, unknown> | null | undefined): EntryFields {
  const out = {} as EntryFields
  for (const f of ENTRY_FIELDS) {
    const v = result?.[f]
    out[f] = typeof v === 'string' ? v : ''
  }
  return out
}

// Seconds a pairing code still lives; `arrivedMs` and `nowMs` are instants.
export function pairingSecondsLeft(code: { expires_in_secs: number }, arrivedMs: number, nowMs: number): number {
  const elapsed = Math.max(0, Math.floor((nowMs - arrivedMs) / 1000))
  return Math.max(0, code.expires_in_secs - elapsed)
}

export const CATALOGUE_COLUMNS = ['reference', 'nom_fr', 'nom_ar', 'tva', 'decimal', 'niveau', 'contenance', 'code_barre', 'prix', 'a_partir_de'] as const
export const PARTNER_COLUMNS = ['code', 'type', 'nom', 'telephone', 'adresse', 'nif', 'nis', 'rc', 'ai', 'credit', 'solde'] as const
// The template line the import screens show.
export const templateLine = (columns: readonly string[]) => columns.join(' ; ')
