// The counter opened on the hub's snapshot answer as received: its tiles, the
// answer's other members, and the session a snapshot alone makes.
import { beforeAll, describe, expect, it } from 'vitest'

import { SAMPLE_NAMES, SAMPLE_SNAPSHOT } from '../../src/counter/sample'
import { Counter } from '../../src/counter/session'
import type { Tile } from '../../src/shared/tiles'
import { loadCounterModule } from './counterModule'

beforeAll(loadCounterModule)

type Snapshot = typeof SAMPLE_SNAPSHOT
const [WATER, SUGAR, OIL] = SAMPLE_SNAPSHOT.products.map((p) => p.id)
const copy = (): Snapshot => JSON.parse(JSON.stringify(SAMPLE_SNAPSHOT)) as Snapshot
const answerOf = (snapshot: unknown, names: unknown = SAMPLE_NAMES) =>
  JSON.stringify({ demo: true, names, snapshot, version: 7 })

const tile = (product: string, level: string, barcode: string, unit: string | undefined, out = false): Tile => ({ product, level, barcode, unit, out })
// The sample's tiles: one a level with a barcode, priced by the first break.
const sampleTiles = (waterOut = false, sugarOut = false, oilOut = false) => [
  tile(WATER, 'bottle', '6130000000011', '50.00', waterOut),
  tile(WATER, 'pack', '6130000000028', '270.00', waterOut),
  tile(SUGAR, 'sack', '6130000000035', '2500.00', sugarOut),
  tile(OIL, 'can', '6130000000042', '1200.00', oilOut),
]

// Snapshots the tile rules meet: repeated levels and products, missing and
// repeated stock, written zeros, unpriced levels, texts beyond ASCII.
const cases: [string, (s: Snapshot) => void, Tile[]][] = [
  ['the sample', () => {}, sampleTiles()],
  ['a level with two barcodes, the first shown', (s) => s.products[0].barcodes.push(['6130000000099', 'bottle']), sampleTiles()],
  ['a barcode on an unpriced level', (s) => {
    s.products[2].packaging.levels.push({ code: 'box', per: '4' })
    s.products[2].barcodes.push(['6130000000100', 'box'])
  }, [...sampleTiles(), tile(OIL, 'box', '6130000000100', undefined)]],
  ['a product listed twice', (s) => s.products.push({ ...s.products[1], barcodes: [['6130000000200', 'kg']] }),
    [...sampleTiles(), tile(SUGAR, 'kg', '6130000000200', '110.00')]],
  ['stock missing, negative and written zeros', (s) => {
    s.on_hand = [[WATER, '-1'], [SUGAR, '0.000']]
  }, sampleTiles(true, true, true)],
  ['stock given twice, the last counts', (s) => {
    s.on_hand = [[WATER, '0'], [SUGAR, '0.0'], [OIL, '5'], [WATER, '7'], [OIL, '0']]
  }, sampleTiles(false, true, true)],
  ['stock that only looks like zero', (s) => {
    s.on_hand = [[WATER, '0.5'], [SUGAR, '00'], [OIL, '10']]
  }, sampleTiles()],
  ['barcodes beyond ASCII', (s) => {
    s.products[0].barcodes = [['٦١٣-é-📦', 'pack'], ['a"b\\c', 'bottle']]
  }, [tile(WATER, 'pack', '٦١٣-é-📦', '270.00'), tile(WATER, 'bottle', 'a"b\\c', '50.00'), ...sampleTiles().slice(2)]],
  ['no products', (s) => {
    s.products = []
  }, []],
]

describe('the counter opened on the snapshot answer', () => {
  it.each(cases)('makes the tiles: %s', (_what, change, tiles) => {
    const snapshot = copy()
    change(snapshot)
    for (const answer of [answerOf(snapshot), new TextEncoder().encode(answerOf(snapshot))]) {
      const opened = Counter.fromAnswer(answer)
      expect(opened.tiles).toEqual(tiles)
      opened.counter.free()
    }
  })

  it('hands back the other members as sent and sells as a session on the snapshot does', () => {
    const names = { [WATER]: ['Eau « minérale »', 'مياه\n"معدنية"'] }
    const opened = Counter.fromAnswer(answerOf(SAMPLE_SNAPSHOT, names))
    expect(opened.answer).toEqual({ demo: true, names, version: 7 })
    const direct = Counter.open(SAMPLE_SNAPSHOT)
    for (const event of [{ scan: '6130000000028' }, { scan: '6130000000042' }, { set_count: [0, '12'] as [number, string] }]) {
      expect(opened.counter.apply(event)).toEqual(direct.apply(event))
    }
    expect(opened.counter.checkout()).toEqual(direct.checkout())
    opened.counter.free()
    direct.free()
  })

  it('refuses with the word the snapshot alone gets', () => {
    const refusals: [string, unknown][] = [
      ['currency', { ...SAMPLE_SNAPSHOT, pack: { ...SAMPLE_SNAPSHOT.pack, currency: { code: 'DZD', exponent: 4 } } }],
      ['pack', { ...SAMPLE_SNAPSHOT, pack: { ...SAMPLE_SNAPSHOT.pack, country: 'dz' } }],
      ['snapshot', { ...SAMPLE_SNAPSHOT, policy: 'deny' }],
      ['snapshot', {}],
    ]
    for (const [word, snapshot] of refusals) {
      expect(() => Counter.open(snapshot)).toThrow(word)
      expect(() => Counter.fromAnswer(answerOf(snapshot))).toThrow(word)
    }
    for (const answer of ['{}', '[]', 'null', `${answerOf(SAMPLE_SNAPSHOT)} x`, answerOf(SAMPLE_SNAPSHOT).replace('"demo":true', '"demo":tru')]) {
      expect(() => Counter.fromAnswer(answer)).toThrow('snapshot')
    }
  })

})
