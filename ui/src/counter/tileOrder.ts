// The counter's tiles in the order the cashier sees them: the best sellers
// of the last 31 days first (unranked products after, in catalogue order),
// then the tiles the cashier dragged into an order of their own (the
// preference `counter.tile_order`); the grid open or folded (`counter.tiles`);
// and the tiles a name typed in the scan field matches.
import { computed, ref, watch, type Ref } from 'vue'

import { inShell } from '../hub/call'
import { hubTopSellers } from '../hub/sales'
import { mergeOrder, moveItem } from '../shared/lists'
import { isTextList, readPref, writePref } from '../shared/prefs'
import { matchesQuery } from '../shared/search'
import type { Tile } from '../shared/tiles'
import type { Names } from './types'

// The tiles whose French or Arabic name the text matches.
export const tilesNamed = (tiles: readonly Tile[], names: Names, text: string) =>
  tiles.filter((tile) => matchesQuery(text, names[tile.product]?.fr, names[tile.product]?.ar))

export function useTileOrder(tiles: () => Tile[], names: () => Names, query: Ref<string>) {
  const shell = inShell()
  const rank = ref(new Map<string, number>())
  const tileOrder = ref<string[]>(readPref('counter.tile_order', [], isTextList))
  const tilesOpen = ref(readPref('counter.tiles', true, (v): v is boolean => typeof v === 'boolean'))
  watch(tilesOpen, (v) => writePref('counter.tiles', v))

  const orderedTiles = computed(() => {
    const r = rank.value
    const byRank = tiles()
      .map((tile, i) => ({ tile, i, r: r.get(tile.product) ?? Number.MAX_SAFE_INTEGER }))
      .sort((a, b) => a.r - b.r || a.i - b.i)
      .map((x) => x.tile)
    if (tileOrder.value.length === 0) return byRank
    const byCode = new Map(byRank.map((tile) => [tile.barcode, tile]))
    const order = mergeOrder(
      byRank.map((tile) => tile.barcode),
      tileOrder.value,
    )
    return order.map((code) => byCode.get(code)!)
  })
  const named = (text: string) => tilesNamed(orderedTiles.value, names(), text)
  // The tiles shown: those the scan text names while it holds a letter.
  const filteredTiles = computed(() => (query.value === '' ? orderedTiles.value : named(query.value)))

  function moveTile(dragged: string, onto: string) {
    const codes = filteredTiles.value.map((tile) => tile.barcode)
    const from = codes.indexOf(dragged)
    const to = codes.indexOf(onto)
    if (from < 0 || to < 0) return
    const moved = moveItem(codes, from, to)
    const rest = orderedTiles.value.map((tile) => tile.barcode).filter((c) => !moved.includes(c))
    tileOrder.value = [...moved, ...rest]
    writePref('counter.tile_order', tileOrder.value)
  }
  function bySales() {
    tileOrder.value = []
    writePref('counter.tile_order', [])
  }
  async function loadRanks() {
    if (!shell) return
    try {
      const top = await hubTopSellers(31)
      const m = new Map<string, number>()
      top.forEach((row, i) => {
        if (!m.has(row.product)) m.set(row.product, i)
      })
      rank.value = m
    } catch {
      // catalogue order
    }
  }

  return { tilesOpen, ordered: computed(() => tileOrder.value.length > 0), filteredTiles, moveTile, bySales, loadRanks }
}
