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
  // Maps, not searches: a distributor's catalogue has tens of thousands of products.
  const onHand = new Map(snapshot.on_hand ?? [])
  const prices = new Map<string, string | undefined>()
  for (const e of snapshot.prices?.entries ?? []) {
    const key = `${e.product}\n${e.level}`
    if (!prices.has(key)) prices.set(key, e.breaks?.[0]?.unit)
  }
  const tiles: Tile[] = []
  for (const p of snapshot.products ?? []) {
    const held = onHand.get(p.id) ?? '0'
    const out = held.startsWith('-') || /^0(\.0+)?$/.test(held)
    const seen = new Set<string>()
    for (const [barcode, level] of p.barcodes ?? []) {
      if (seen.has(level)) continue
      seen.add(level)
      tiles.push({ product: p.id, level, barcode, unit: prices.get(`${p.id}\n${level}`), out })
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

// A tile's hue from its product id: FNV-1a over the id's characters, modulo 360.
export function tileHue(id: string): number {
  let h = 2166136261
  for (let i = 0; i < id.length; i++) {
    h ^= id.charCodeAt(i)
    h = Math.imul(h, 16777619) >>> 0
  }
  return h % 360
}
