// What a CSV import answers (the catalogue's and the partners').

export interface ImportProblemDto {
  row: number
  column: string
  problem: string
}
// A stored barcode the file's code for its level replaced.
export interface ImportReplacedDto {
  row: number
  code: string
}
export interface ImportResultDto {
  created: number
  updated: number
  unchanged: number
  problems: ImportProblemDto[]
  replaced?: ImportReplacedDto[] // left out when none
}
