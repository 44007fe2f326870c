// What a CSV import answers (the catalogue's and the partners').

export interface ImportProblemDto {
  row: number
  column: string
  problem: string
}
export interface ImportResultDto {
  created: number
  updated: number
  unchanged: number
  problems: ImportProblemDto[]
}
