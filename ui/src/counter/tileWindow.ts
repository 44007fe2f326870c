// Which tiles a scrolled grid shows: whole rows in view, plus one row on each side.
import { rowWindow } from './rowWindow'

export interface GridBox {
  width: number
  height: number
  scrollTop: number
  row: number // height of a row with its gap
  minTile: number
  gap: number
}

export function tileWindow(count: number, b: GridBox): { columns: number; first: number; last: number; offset: number; total: number } {
  const columns = Math.max(1, Math.floor((b.width + b.gap) / (b.minTile + b.gap)))
  const rows = Math.ceil(count / columns)
  const drawn = rowWindow({ rows, row: b.row, height: b.height, scrollTop: b.scrollTop, margin: 1 })
  return {
    columns,
    first: drawn.first * columns,
    last: Math.min(count, drawn.last * columns),
    offset: drawn.before,
    total: rows * b.row,
  }
}
