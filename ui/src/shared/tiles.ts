// The counter's product tiles, as the counter module makes them from the
// catalogue snapshot, and how they look.
import type { IconName } from '../components/icons'

export interface Tile {
  product: string
  level: string
  barcode: string
  unit: string | undefined // first price break's unit price, when priced
  out: boolean // on hand is negative or zero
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
