// A copy with the item at `from` moved to `to`; an unchanged copy when either
// index is outside the list.
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const out = list.slice()
  const inside = (i: number) => Number.isInteger(i) && i >= 0 && i < list.length
  if (!inside(from) || !inside(to)) return out
  const [item] = out.splice(from, 1)
  out.splice(to, 0, item)
  return out
}

// The saved keys that are default keys (first occurrence, saved order), then
// the default keys not saved, in default order.
export function mergeOrder<K extends string>(defaults: readonly K[], saved: readonly string[]): K[] {
  const known = new Set<string>(defaults)
  const seen = new Set<string>()
  const out: K[] = []
  for (const key of saved) {
    if (known.has(key) && !seen.has(key)) {
      seen.add(key)
      out.push(key as K)
    }
  }
  for (const key of defaults) if (!seen.has(key)) out.push(key)
  return out
}
