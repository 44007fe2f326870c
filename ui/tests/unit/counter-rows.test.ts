import { describe, expect, it } from 'vitest'

import { rowKeys, rowWindow, scrollToShow } from '../../src/counter/rowWindow'
import { tileWindow } from '../../src/counter/tileWindow'

describe('the rows a scrolled list draws', () => {
  // Rows of 40 px seen through 320 px (eight rows), two rows of margin.
  const box = { row: 40, height: 320, margin: 2 }
  it.each([
    ['an empty list', 0, 0, { first: 0, last: 0, before: 0, after: 0 }],
    ['a short list, all of it', 5, 0, { first: 0, last: 5, before: 0, after: 0 }],
    ['the top of a long list', 200, 0, { first: 0, last: 10, before: 0, after: 190 * 40 }],
    ['the middle: the rows in view and the margin', 200, 4000, { first: 98, last: 110, before: 98 * 40, after: 90 * 40 }],
    ['a row cut at the top is drawn', 200, 4020, { first: 98, last: 111, before: 98 * 40, after: 89 * 40 }],
    ['the end of a long list', 200, 200 * 40 - 320, { first: 190, last: 200, before: 190 * 40, after: 0 }],
    ['a list that shrank under a box scrolled further than its end', 20, 4000, { first: 10, last: 20, before: 400, after: 0 }],
  ])('%s', (_, rows, scrollTop, expected) => {
    expect(rowWindow({ ...box, rows, scrollTop })).toEqual(expected)
  })

  it('draws every row once over the list: what it leaves out is the space around it', () => {
    for (const scrollTop of [0, 1, 39, 40, 1234, 7680, 9999]) {
      const w = rowWindow({ ...box, rows: 200, scrollTop })
      expect(w.before + (w.last - w.first) * 40 + w.after, `at ${scrollTop}`).toBe(200 * 40)
    }
  })

  it('keys the rows drawn apart, a line keeping its row and a line coming in taking a row left', () => {
    let keys = new Map<number, number>()
    const draw = (scrollTop: number) => {
      const w = rowWindow({ ...box, rows: 200, scrollTop })
      const before = keys
      keys = rowKeys(before, w.first, w.last)
      expect([...keys.keys()], `at ${scrollTop}`).toEqual(Array.from({ length: w.last - w.first }, (_, i) => w.first + i))
      expect(new Set(keys.values()).size, `at ${scrollTop}`).toBe(keys.size)
      for (const [line, key] of keys) if (before.has(line)) expect(key, `line ${line} at ${scrollTop}`).toBe(before.get(line))
      return before
    }
    draw(0) // lines 0 to 9
    const top = draw(4000) // far away: every row reused, in the order it stood
    expect([...keys.values()]).toEqual([...top.values(), 10, 11])
    const far = keys // lines 98 to 109
    draw(4040) // one line down: the row of the line gone at the top shows the one come in at the bottom
    expect(keys.get(110)).toBe(far.get(98))
    for (const scrollTop of [4020, 0, 7680, 1234, 1254]) draw(scrollTop)
    // No more rows than the most drawn at once, 13 with a row cut at the top.
    expect(Math.max(...keys.values())).toBe(12)
  })

  it('keeps the tile grid as it was: whole rows of tiles, one row beyond each edge', () => {
    expect(tileWindow(100, { width: 1000, height: 128, scrollTop: 640, row: 64, minTile: 176, gap: 8 })).toEqual({
      columns: 5,
      first: 45,
      last: 65,
      offset: 9 * 64,
      total: 20 * 64,
    })
  })
})

describe('the scroll that shows the selected line', () => {
  it.each([
    ['a row in view leaves the box where it is', 3, 0, 0],
    ['the last row wholly in view', 7, 0, 0],
    ['the row under the view: scrolled just enough to show it at the bottom', 8, 0, 40],
    ['a row far below', 199, 0, 200 * 40 - 320],
    ['a row above the view: it becomes the top row', 2, 400, 80],
    ['a row cut at the top comes in whole', 10, 410, 400],
    ['the first row from the end', 0, 7680, 0],
  ])('%s', (_, index, scrollTop, expected) => {
    expect(scrollToShow(index, 40, 320, scrollTop)).toBe(expected)
  })
})
