// Which tiles a scrolled grid shows: whole rows in view, plus one row on each side.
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
  const firstRow = Math.max(0, Math.floor(b.scrollTop / b.row) - 1)
  const lastRow = Math.min(rows, Math.ceil((b.scrollTop + b.height) / b.row) + 1)
  return {
    columns,
    first: firstRow * columns,
    last: Math.min(count, lastRow * columns),
    offset: firstRow * b.row,
    total: rows * b.row,
  }
}
