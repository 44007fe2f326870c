import { describe, expect, it, vi } from 'vitest'

import { percentText, ringSegments } from '../../src/components/ring'
import { strokeWidth } from '../../src/components/icons'
import { canReplan, chequeMoves, deliveryMoves } from '../../src/shared/boards'
import { dragSource, dropTarget, fileDropZone, type DragEventLike } from '../../src/shared/dragdrop'
import { entryFields, pairingSecondsLeft, purchaseLinesToSend } from '../../src/shared/forms'
import { IMPORT_LIMIT, importFile, problemPlace, replacedCodes, SHOWN_PROBLEMS, shownProblems } from '../../src/shared/imports'
import { mergeOrder, moveItem } from '../../src/shared/lists'
import { isTextList, readPref } from '../../src/shared/prefs'
import { foldText, hasLetter, matchesQuery } from '../../src/shared/search'
import { filterStock, isOut, stockSummary, type StockRow } from '../../src/shared/stock'
import { levelIcon } from '../../src/shared/tiles'

describe('lists', () => {
  it.each([
    [0, 2, ['b', 'c', 'a']],
    [2, 0, ['c', 'a', 'b']],
    [1, 1, ['a', 'b', 'c']],
    [0, 3, ['a', 'b', 'c']],
    [-1, 0, ['a', 'b', 'c']],
  ])('moveItem from %i to %i', (from, to, out) => {
    const list = ['a', 'b', 'c']
    expect(moveItem(list, from, to)).toEqual(out)
    expect(list).toEqual(['a', 'b', 'c'])
  })

  it('mergeOrder keeps the first occurrence of known keys, then the defaults', () => {
    expect(mergeOrder(['a', 'b', 'c', 'd'], ['c', 'x', 'a', 'c'])).toEqual(['c', 'a', 'b', 'd'])
    expect(mergeOrder(['a', 'b'], [])).toEqual(['a', 'b'])
  })
})

describe('search', () => {
  it('folds accents, case and blanks', () => {
    expect(foldText('  ÉCOLE   Élémentaire ')).toBe('ecole elementaire')
    // Arabic hamza is a combining mark too: both sides fold the same way.
    expect(matchesQuery('المائدة', 'زيت المائدة')).toBe(true)
  })

  it.each([
    ['eau mine', true],
    ['EAU MINE', true],
    ['', true],
    ['   ', true],
    ['eau sucre', false],
    ['1,5', true],
  ])('matchesQuery(%j) on "Eau minérale 1,5 L"', (q, hit) => {
    expect(matchesQuery(q, 'Eau minérale 1,5 L')).toBe(hit)
  })

  it('matches when one field holds every word, and finds letters of any script', () => {
    expect(matchesQuery('sucre', null, 'Sucre blanc')).toBe(true)
    expect(matchesQuery('sucre huile', 'Sucre blanc', 'Huile')).toBe(false)
    expect([hasLetter('12-34'), hasLetter('سكر'), hasLetter('a1')]).toEqual([false, true, true])
  })
})

describe('board moves', () => {
  it.each([
    ['in_hand', ['deposited', 'returned']],
    ['deposited', ['cleared', 'bounced']],
    ['bounced', ['deposited', 'returned']],
    ['cleared', []],
    ['returned', []],
  ])('cheque %s', (status, moves) => {
    expect(chequeMoves(status)).toEqual(moves)
  })

  it.each([
    // [status, moves for a cashier, moves for a manager, re-plannable by a manager]
    ['planned', ['on_the_way'], ['on_the_way', 'cancelled'], true],
    ['on_the_way', ['delivered', 'failed'], ['delivered', 'failed'], false],
    ['failed', [], ['planned', 'cancelled'], true],
    ['cancelled', [], ['planned'], true],
    ['delivered', [], [], false],
  ] as const)('delivery %s', (status, cashier, manager, replan) => {
    expect(deliveryMoves(status, false)).toEqual(cashier)
    expect(deliveryMoves(status, true)).toEqual(manager)
    expect(canReplan(status, true)).toBe(replan)
    expect(canReplan(status, false)).toBe(false)
  })
})

describe('stock rows and tiles', () => {
  const row = (on_hand: string, more: Partial<StockRow> = {}): StockRow => ({
    product: on_hand,
    name_fr: 'Sucre blanc',
    name_ar: 'سكر أبيض',
    on_hand,
    negative: false,
    low: false,
    provisional: false,
    ...more,
  })

  it.each([
    ['0', false, true],
    ['0.000', false, true],
    ['-0.0', false, true],
    ['0.5', false, false],
    ['10', true, true],
    ['00', false, false],
  ])('isOut(%s, negative %s)', (onHand, negative, out) => {
    expect(isOut(row(onHand, { negative }))).toBe(out)
  })

  it('summarises and filters the stock answer', () => {
    const stock = { rows: [row('0', { low: true }), row('3', { low: true, provisional: true }), row('9', { name_fr: 'Huile', name_ar: 'زيت' })] }
    expect(stockSummary(stock)).toEqual({ items: 3, out: 1, low: 1, uncosted: 1 })
    expect(filterStock(stock, 'سكر')).toHaveLength(2)
    expect(filterStock(stock, 'huile')).toHaveLength(1)
  })

  it.each([
    ['carton', 'box'],
    ['kg', 'scale'],
    ['bouteille', 'bottle'],
    ['Sac50', 'sack'],
    ['bidon', 'can'],
    ['unite', 'stock'],
  ])('levelIcon(%s)', (code, icon) => {
    expect(levelIcon(code)).toBe(icon)
  })
})

describe('small data functions', () => {
  it('drops blank purchase lines and reads entry fields', () => {
    const lines = [
      { product: '', level: '', count: ' ', price: '' },
      { product: '', level: '', count: '', price: '5' },
      { product: 'p', level: '', count: '', price: '' },
    ]
    expect(purchaseLinesToSend(lines)).toEqual(lines.slice(1))
    expect(entryFields({ number: 'F-1', net: 12, total: null })).toEqual({
      supplier_name: '', supplier_tax_id: '', number: 'F-1', date: '', net: '', vat: '', stamp: '', total: '',
    })
  })

  it('counts a pairing code down, never below zero nor up', () => {
    const code = { expires_in_secs: 600 }
    expect(pairingSecondsLeft(code, 1_000, 61_999)).toBe(540)
    expect(pairingSecondsLeft(code, 1_000, 0)).toBe(600)
    expect(pairingSecondsLeft(code, 0, 10_000_000)).toBe(0)
  })

  it('reads a preference only when it parses and passes its check', () => {
    const store = (text: string | null) => ({ getItem: () => text, setItem() {}, removeItem() {} }) as unknown as Storage
    expect(readPref('nav', [], isTextList, store('["stock","counter"]'))).toEqual(['stock', 'counter'])
    expect(readPref('nav', [], isTextList, store('[1]'))).toEqual([])
    expect(readPref('nav', [], isTextList, store('{'))).toEqual([])
  })
})

describe('ring chart and icons', () => {
  it('draws parts clockwise from the top, skipping empty ones', () => {
    const part = (permille: number, tone: string) => ({ permille, tone, label: tone })
    expect(ringSegments([part(451, 'success'), part(0, 'info'), part(549, 'warning')])).toEqual([
      { tone: 'success', length: 45.1, offset: 25 },
      { tone: 'warning', length: 54.9, offset: 25 - 45.1 },
    ])
    expect(ringSegments([part(0, 'a'), part(0, 'b')])).toEqual([])
    expect(ringSegments([part(1200, 'a')])).toEqual([{ tone: 'a', length: 100, offset: 25 }])
    expect(percentText(375)).toBe('38 %')
  })

  it('chooses the stroke width by size, weight and the grip', () => {
    expect([strokeWidth('home', 20), strokeWidth('home', 32), strokeWidth('home', 20, 2.5), strokeWidth('grip', 40, 1)]).toEqual([
      1.8, 1.4, 2.5, 3,
    ])
  })
})

describe('drag and drop', () => {
  class FakeElement extends EventTarget {
    draggable = false
    classes = new Set<string>()
    classList = {
      add: (...c: string[]) => c.forEach((x) => this.classes.add(x)),
      remove: (...c: string[]) => c.forEach((x) => this.classes.delete(x)),
    }
    dataset: Record<string, string> = {}
    fire(type: string, dataTransfer: DragEventLike['dataTransfer'] = null) {
      const e = Object.assign(new Event(type, { cancelable: true }), { dataTransfer })
      this.dispatchEvent(e)
      return e
    }
  }
  const transfer = (types: string[] = [], files: File[] = []) => ({
    types, files, effectAllowed: '', dropEffect: '', data: {} as Record<string, string>,
    setData(type: string, value: string) { this.data[type] = value },
  })

  it('lights only the targets that accept the payload and hands it over on drop', () => {
    const line = new FakeElement()
    const tile = new FakeElement()
    const ticket = new FakeElement()
    const dropped: string[] = []
    dragSource(line as never, { kind: 'line', id: '2' })
    const tileTarget = dropTarget(tile as never, { accepts: (p) => p.kind === 'product', ondrop: () => dropped.push('tile') })
    dropTarget(ticket as never, { accepts: () => true, ondrop: (p) => dropped.push(`ticket ${p.kind} ${p.id}`) })

    const dt = transfer()
    line.fire('dragstart', dt)
    expect(JSON.parse(dt.data['application/x-korva'])).toEqual({ kind: 'line', id: '2' })
    expect([line.classes.has('dragging'), tile.classes.has('drop-can'), ticket.classes.has('drop-can')]).toEqual([true, false, true])

    expect(tile.fire('dragenter').defaultPrevented).toBe(false)
    expect(tile.classes.has('drop-ok')).toBe(false)
    ticket.fire('dragenter')
    ticket.fire('dragenter')
    ticket.fire('dragleave')
    expect(ticket.classes.has('drop-ok')).toBe(true)
    ticket.fire('drop')
    line.fire('dragend')
    expect(dropped).toEqual(['ticket line 2'])
    expect([...line.classes, ...ticket.classes]).toEqual([])
    tileTarget.destroy()
  })

  it('refuses a tile dropped on itself when its target says so', () => {
    const tile = new FakeElement()
    const dropped: string[] = []
    dragSource(tile as never, { kind: 'product', id: '611' })
    dropTarget(tile as never, { accepts: (p) => p.kind === 'product' && p.id !== '611', ondrop: (p) => dropped.push(p.id) })
    tile.fire('dragstart', transfer())
    expect(tile.fire('drop').defaultPrevented).toBe(false)
    tile.fire('dragend')
    expect(dropped).toEqual([])
  })

  it('a file zone shows copy, needs a leave per enter, and takes the first file', () => {
    const zone = new FakeElement()
    const got: string[] = []
    fileDropZone(zone as never, (f) => got.push(f.name))
    const dt = transfer(['Files'], [new File(['a'], 'a.csv'), new File(['b'], 'b.csv')])
    zone.fire('dragenter', dt)
    zone.fire('dragenter', dt)
    zone.fire('dragover', dt)
    expect(dt.dropEffect).toBe('copy')
    zone.fire('dragleave', dt)
    expect(zone.classes.has('drop-ok')).toBe(true)
    zone.fire('dragleave', dt)
    expect(zone.classes.has('drop-ok')).toBe(false)
    zone.fire('drop', dt)
    expect(got).toEqual(['a.csv'])
    zone.fire('dragenter', transfer(['text/plain']))
    expect(zone.classes.has('drop-ok')).toBe(false)
  })
})

describe('CSV imports', () => {
  const answer = { created: 2, updated: 1, unchanged: 0, problems: [] }
  const file = (size: number) => ({ size, text: async () => 'code;type;nom\n' })

  it('does not send a file above the limit, and sends one at the limit', async () => {
    const send = vi.fn(async () => answer)
    expect(await importFile(file(IMPORT_LIMIT + 1), send)).toEqual({ created: 0, updated: 0, unchanged: 0, problems: [{ row: 0, column: '', problem: 'too_large' }] })
    expect(send).not.toHaveBeenCalled()
    expect(await importFile(file(IMPORT_LIMIT), send)).toBe(answer)
    expect(send).toHaveBeenCalledWith('code;type;nom\n')
  })

  it('turns a refusal into a result with its text as the problem', async () => {
    const result = await importFile(file(10), () => Promise.reject('not_allowed'))
    expect(result.problems).toEqual([{ row: 0, column: '', problem: 'not_allowed' }])
  })

  it.each([
    [{ row: 4, column: 'nom' }, 'Ligne 4 · nom :'],
    [{ row: 3, column: 'prix' }, 'Ligne 3 · prix :'],
    [{ row: 0, column: 'credit' }, 'credit :'],
    [{ row: 0, column: 'prix' }, 'prix :'],
    [{ row: 0, column: '' }, ''],
  ])('places a problem at %j as %j', (p, place) => {
    expect(problemPlace(p, 'Ligne')).toBe(place)
  })

  it.each([
    [0, 0, 0],
    [SHOWN_PROBLEMS, SHOWN_PROBLEMS, 0],
    [SHOWN_PROBLEMS + 1, SHOWN_PROBLEMS, 1],
    [100_000, SHOWN_PROBLEMS, 100_000 - SHOWN_PROBLEMS],
  ])('of %i problems lists %i and counts %i more', (count, shown, more) => {
    const problems = Array.from({ length: count }, (_, i) => ({ row: i + 2, column: 'prix', problem: 'amount' }))
    const listed = shownProblems(problems)
    expect(listed.shown.length).toBe(shown)
    expect(listed.more).toBe(more)
    if (shown > 0) expect(listed.shown[0]).toBe(problems[0])
  })

  it('names each barcode an import replaced with the row that replaced it', () => {
    const replaced = [
      { row: 3, code: '6131234567848' },
      { row: 5, code: '6131234567855' },
    ]
    expect(replacedCodes(replaced, 'Ligne')).toBe('6131234567848 (Ligne 3), 6131234567855 (Ligne 5)')
    expect(replacedCodes(replaced, 'السطر', '، ')).toBe('6131234567848 (السطر 3)، 6131234567855 (السطر 5)')
  })
})
