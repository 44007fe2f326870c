// The printed copy of an A4 document, made ready for its page breaks.
// WebKit takes a table row that a page's end would cut to the next page by
// growing its cells upward, which leaves the part above the break as an
// empty strip of cells at the foot of the page; a block it moves whole. So
// in the copy each row of a lines table is laid out as a table of its own
// (the print style sheet's `rows`), on the columns the sheet shows, ruled
// under and not over (the header row over too), and the last row goes with
// the totals block in one block (`keep`) that no page end cuts: the totals
// never start a page alone nor are split.

const ROWS = 'rows'
const KEEP = 'keep'

// `source`: the document as the sheet shows it; `copy`: its printed copy.
export function keepRowsWhole(source: HTMLElement, copy: HTMLElement): void {
  const lines = (root: HTMLElement) => [...root.querySelectorAll<HTMLTableElement>('table:not(.totals)')]
  const shown = lines(source)
  const printed = lines(copy)
  if (shown.length !== printed.length) return
  printed.forEach((table, i) => {
    // The columns' widths, as shares of the row's, from the shown table's first row.
    const first = shown[i].rows[0]
    const widths = first ? [...first.cells].map((cell) => cell.getBoundingClientRect().width) : []
    const width = widths.reduce((a, b) => a + b, 0)
    if (!(width > 0)) return
    const shares = widths.map((w) => `${((w / width) * 100).toFixed(3)}%`)
    for (const row of table.rows) {
      if (row.cells.length !== shares.length) return
    }
    table.classList.add(ROWS)
    for (const row of table.rows) [...row.cells].forEach((cell, c) => (cell.style.width = shares[c]))
    const totals = table.nextElementSibling
    const body = table.tBodies[table.tBodies.length - 1]
    const last = body?.rows[body.rows.length - 1]
    if (!totals?.classList.contains('totals') || !last) return
    const doc = table.ownerDocument
    const keep = doc.createElement('div')
    keep.className = KEEP
    const tail = doc.createElement('table')
    tail.className = ROWS
    tail.appendChild(doc.createElement('tbody')).appendChild(last)
    table.after(keep)
    keep.append(tail, totals)
  })
}
