// Which rows of a scrolled list of set-height rows are drawn: the rows in
// view plus `margin` rows on each side, and the space left for the others.
export interface RowsBox {
  rows: number
  row: number // px: the height of one row
  height: number // px: the height the rows are seen through
  scrollTop: number // px
  margin: number // rows drawn beyond each edge
}

export interface RowRange {
  first: number // the first row drawn
  last: number // one past the last row drawn
  before: number // px left above the first row drawn
  after: number // px left below the last row drawn
}

export function rowWindow(b: RowsBox): RowRange {
  if (b.rows <= 0 || b.row <= 0) return { first: 0, last: 0, before: 0, after: 0 }
  // A list that shrank under a scrolled box: the browser brings it back to the end.
  const top = Math.max(0, Math.min(b.scrollTop, b.rows * b.row - b.height))
  const first = Math.max(0, Math.floor(top / b.row) - b.margin)
  const last = Math.min(b.rows, Math.ceil((top + Math.max(0, b.height)) / b.row) + b.margin)
  return { first, last, before: first * b.row, after: (b.rows - last) * b.row }
}

// The scroll position that shows row `index` whole, moving as little as it
// can; `scrollTop` itself when the row is already in view.
export function scrollToShow(index: number, row: number, height: number, scrollTop: number): number {
  const top = index * row
  if (top < scrollTop) return top
  if (top + row > scrollTop + height) return Math.max(0, top + row - height)
  return scrollTop
}

// The keys of rows `first` to `last` - 1, given those of the rows drawn before
// (line index → key, in the order drawn): a line still drawn keeps its row,
// and a line coming in takes the row of a line gone, in the order those were
// drawn, so that a scan or a scroll patches rows where they stand instead of
// building them anew or moving them.
export function rowKeys(before: ReadonlyMap<number, number>, first: number, last: number): Map<number, number> {
  const left = [...before].filter(([line]) => line < first || line >= last).map(([, key]) => key)
  const used = new Set(before.values())
  let fresh = 0
  const keys = new Map<number, number>()
  for (let line = first; line < last; line++) {
    let key = before.get(line) ?? left.shift()
    if (key === undefined) {
      while (used.has(fresh)) fresh++
      key = fresh
      used.add(key)
    }
    keys.set(line, key)
  }
  return keys
}
