// The CSV imports' pure parts, shared by the stock and partners screens: the
// size a file may have, sending it, where a problem stands, how many of a
// long refusal's problems are listed, and the barcodes an import replaced.
import type { ImportProblemDto, ImportReplacedDto, ImportResultDto } from '../hub/csvImport'
import { errorCode } from '../hub/call'

// A file above 5 MiB is not sent.
export const IMPORT_LIMIT = 5_242_880

// The problems listed of a refusal; the others are counted.
export const SHOWN_PROBLEMS = 20

// A result of no import holding one problem: the refusal's code.
export function refusedResult(code: string): ImportResultDto {
  return { created: 0, updated: 0, unchanged: 0, problems: [{ row: 0, column: '', problem: code }] }
}

// Reads the file whole and sends its text; a file too large is not sent, a
// rejected call becomes a result holding its code as the one problem.
export async function importFile(file: Pick<File, 'size' | 'text'>, send: (text: string) => Promise<ImportResultDto>): Promise<ImportResultDto> {
  if (file.size > IMPORT_LIMIT) return refusedResult('too_large')
  try {
    return await send(await file.text())
  } catch (e) {
    return refusedResult(errorCode(e))
  }
}

// Where a problem stands, before its text: "Ligne 4 · nom :", "prix :" or nothing.
export function problemPlace(p: Pick<ImportProblemDto, 'row' | 'column'>, rowWord: string): string {
  if (p.row > 0) return `${rowWord} ${p.row} · ${p.column} :`
  return p.column ? `${p.column} :` : ''
}

// The first problems of a refusal, and how many more it holds.
export function shownProblems(problems: readonly ImportProblemDto[]): { shown: readonly ImportProblemDto[]; more: number } {
  return { shown: problems.slice(0, SHOWN_PROBLEMS), more: Math.max(0, problems.length - SHOWN_PROBLEMS) }
}

// The barcodes an import replaced, each with the row that replaced it:
// "6131234567848 (Ligne 3), 6131234567855 (Ligne 5)".
export function replacedCodes(replaced: readonly ImportReplacedDto[], rowWord: string, separator = ', '): string {
  return replaced.map((r) => `${r.code} (${rowWord} ${r.row})`).join(separator)
}
