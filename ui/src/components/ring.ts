// The ring chart's arithmetic: a circle of circumference 100 in a 42 × 42
// drawing, parts drawn clockwise from the top.
export const RING_RADIUS = 15.9155

export interface RingPart {
  permille: number
  tone: string
  label: string
  detail?: string
}

export interface RingSegment {
  tone: string
  length: number // 0..100, units of the circumference
  offset: number // dash offset
}

export function ringSegments(parts: readonly RingPart[]): RingSegment[] {
  const out: RingSegment[] = []
  let before = 0
  for (const p of parts) {
    const length = Math.min(1000, Math.max(0, p.permille)) / 10
    if (length > 0) out.push({ tone: p.tone, length, offset: 25 - before })
    before += length
  }
  return out
}

export function percentText(permille: number): string {
  return `${Math.round(permille / 10)} %`
}
