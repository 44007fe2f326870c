// The counter's product tiles, made from the catalogue snapshot.
import type { IconName } from '../components/icons'

export interface Tile {
  product: string
  level: string
  barcode: string
  unit: string | undefined // first price break's unit price, when priced
  out: boolean // on hand is negative or zero
}

// The parts of the counter snapshot the tiles read.
export interface TileSnapshot {
  products?: { id: string; barcodes?: [string, string][] }[] // barcodes: [barcode, level code]
  prices?: { entries?: { product: string; level: string; breaks?: { min: string; unit: string }[] }[] }
  on_hand?: [string, string][] // [product id, quantity in base units]
}

export function tilesFromSnapshot(snapshot: TileSnapshot | null | undefined): Tile[] {
  if (!snapshot) return []
  const tiles: Tile[] = []
  for (const p of snapshot.products ?? []) {
    const onHand = snapshot.on_hand?.find(([id]) => id === p.id)?.[1] ?? '0'
    const out = onHand.startsWith('-') || /^0(\.0+)?$/.test(onHand)
    const seen = new Set<string>()
    for (const [barcode, level] of p.barcodes ?? []) {
      if (seen.has(level)) continue
      seen.add(level)
      const price = snapshot.prices?.entries?.find((e) => e.product === p.id && e.level === level)
      tiles.push({ product: p.id, level, barcode, unit: price?.breaks?.[0]?.unit, out })
    }
  }
  return tiles
}

export function levelIcon(code: string): IconName {
  const c = code.toLowerCase()
  const has = (...words: string[]) => words.some((w) => c.includes(w))
  if (has('bottle', 'bouteille', 'flacon')) return 'bottle'
  if (has('sack', 'sac', 'bag')) return 'sack'
  if (has('can', 'bidon', 'jerrican', 'boite', 'boîte', 'tin')) return 'can'
  if (['kg', 'g', 'l', 'ml', 'litre', 'liter', 'm'].includes(c)) return 'scale'
  if (has('pack', 'carton', 'box', 'case', 'colis', 'fardeau', 'paquet', 'caisse')) return 'box'
  return 'stock'
}
