// Variant labels from the typed sizes and colours, and the families.
import type { VariantDto } from '../../hub/variants'

export const MAX_VARIANTS = 200

function pieces(text: string): string[] {
  const seen = new Set<string>()
  const out: string[] = []
  for (const raw of text.split(/[,;\n\r،]/)) {
    const piece = raw.trim().replace(/\s+/g, ' ')
    const key = piece.toLocaleLowerCase()
    if (!piece || seen.has(key)) continue
    seen.add(key)
    out.push(piece)
  }
  return out
}

export function variantLabels(sizes: string, colours: string): string[] {
  const s = pieces(sizes)
  const c = pieces(colours)
  if (s.length && c.length) return s.flatMap((size) => c.map((colour) => `${size} · ${colour}`))
  return s.length ? s : c
}

export function previewText(labels: readonly string[]): string {
  return labels.slice(0, 12).join(' | ') + (labels.length > 12 ? ' …' : '')
}

export function variantProducts(rows: readonly VariantDto[]): Set<string> {
  return new Set(rows.filter((r) => r.family !== r.product).map((r) => r.product))
}

export function families(rows: readonly VariantDto[]): { family: string; members: VariantDto[] }[] {
  const order: string[] = []
  for (const r of rows) if (!order.includes(r.family)) order.push(r.family)
  return order.map((family) => ({ family, members: rows.filter((r) => r.family === family && r.product !== family) }))
}
