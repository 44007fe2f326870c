// The data-entry screen's rules that need no page: the photo viewer's zoom
// and rotation, the photo's bytes as the core hands them over, and the
// relay's codes in words.
import { fillTemplate, hasKey, translate, type Language } from '../../i18n/locale'

export const MIN_ZOOM = 0.5
export const MAX_ZOOM = 6
export const clampZoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z))
export const zoomIn = (z: number) => clampZoom(z * 1.25)
export const zoomOut = (z: number) => clampZoom(z * 0.8)
// Ctrl + wheel: up (negative delta) zooms in.
export const wheelZoom = (z: number, deltaY: number) => clampZoom(deltaY < 0 ? z * 1.15 : z / 1.15)
export const rotate = (deg: number) => (deg + 90) % 360
export const zoomLabel = (z: number) => `${Math.round(z * 100)} %`

export interface View {
  zoom: number
  rotation: number
  x: number
  y: number
}
export const FIT: View = { zoom: 1, rotation: 0, x: 0, y: 0 }
export const transformOf = (v: View) => `translate(${v.x}px, ${v.y}px) rotate(${v.rotation}deg) scale(${v.zoom})`

// The photo's bytes: raw binary, a list of byte values, or base64 text.
export function photoBytes(answer: unknown): Uint8Array | undefined {
  if (answer instanceof Uint8Array) return answer
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer)
  if (Array.isArray(answer) && answer.every((b) => Number.isInteger(b) && b >= 0 && b < 256)) return Uint8Array.from(answer as number[])
  if (typeof answer === 'string') {
    try {
      return Uint8Array.from(atob(answer), (c) => c.charCodeAt(0))
    } catch {
      return undefined
    }
  }
  return undefined
}

// Only the three image types the relay may send; none for anything else,
// which the screen says it cannot read rather than showing a broken image.
export function imageType(bytes: Uint8Array): string | undefined {
  const ascii = (from: number, text: string) => [...text].every((c, i) => bytes[from + i] === c.charCodeAt(0))
  if (bytes[0] === 0x89 && ascii(1, 'PNG')) return 'image/png'
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg'
  if (ascii(0, 'RIFF') && ascii(8, 'WEBP')) return 'image/webp'
  return undefined
}

// The relay's list of issues is open: one the screen has no words for is
// said as a remark to check, with its code.
export function issueText(lang: Language, code: string): string {
  const key = `entry.issue.${code}`
  return hasKey(key) ? translate(lang, key) : fillTemplate(translate(lang, 'entry.issue_other'), { code })
}

// A document type without words of its own is another document, with its code.
export function typeText(lang: Language, type: string): string {
  const key = `entry.type.${type}`
  return hasKey(key) ? translate(lang, key) : `${translate(lang, 'entry.type.other')} (${type})`
}

// "2026-10-21T09:14:00Z" as shown in the list: the T becomes a blank.
export const receivedText = (at: string | null) => (at ? at.replace('T', ' ') : '')
