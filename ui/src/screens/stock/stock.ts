// The stock screen's pure parts: the view preference, the import's size
// limit, the columns its help explains and how an import result reads.
import type { ImportProblemDto, ImportResultDto } from '../../hub/csvImport'

export type StockView = 'table' | 'grid'

export const MAX_IMPORT_BYTES = 5_242_880

// The catalogue template's columns the import help explains (`import.help.*`).
export const IMPORT_NOTES = ['reference', 'nom_ar', 'tva', 'decimal', 'niveau', 'contenance', 'code_barre', 'a_partir_de'] as const

export function tooLargeResult(): ImportResultDto {
  return { created: 0, updated: 0, unchanged: 0, problems: [{ row: 0, column: '', problem: 'too_large' }] }
}

export function refusedResult(code: string): ImportResultDto {
  return { created: 0, updated: 0, unchanged: 0, problems: [{ row: 0, column: '', problem: code }] }
}

// Where a problem sits, before its text: "Ligne 3 · prix :", "prix :" or nothing.
export function problemPlace(p: ImportProblemDto, rowWord: string): string {
  if (p.row > 0) return `${rowWord} ${p.row} · ${p.column} :`
  if (p.column !== '') return `${p.column} :`
  return ''
}

// The display name: Arabic in Arabic, French otherwise.
export function displayName(row: { name_fr: string; name_ar: string }, lang: string): string {
  return lang === 'ar' ? row.name_ar : row.name_fr
}
