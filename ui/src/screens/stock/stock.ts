// The stock screen's pure parts: the view preference and the columns its
// import help explains.
export type StockView = 'table' | 'grid'

// The catalogue template's columns the import help explains (`import.help.*`).
export const IMPORT_NOTES = ['reference', 'nom_ar', 'tva', 'decimal', 'niveau', 'contenance', 'code_barre', 'a_partir_de'] as const

// The display name: Arabic in Arabic, French otherwise.
export function displayName(row: { name_fr: string; name_ar: string }, lang: string): string {
  return lang === 'ar' ? row.name_ar : row.name_fr
}

// The expiring lots the Stock screen lists, and how many more it leaves out.
export const EXPIRING_SHOWN = 6
export function firstLots<T>(lots: readonly T[]): { shown: T[]; more: number } {
  return { shown: lots.slice(0, EXPIRING_SHOWN), more: Math.max(0, lots.length - EXPIRING_SHOWN) }
}
