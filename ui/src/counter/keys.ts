// The counter's keys: what a key press asks for, given whether the cart has lines.
import type { Event } from './session'
import type { CartLine } from './types'

export type KeyAction =
  | { kind: 'next_level' }
  | { kind: 'remove' }
  | { kind: 'hold' }
  | { kind: 'resume' }
  | { kind: 'pay' }
  | { kind: 'duplicate' }
  | { kind: 'select'; by: 1 | -1 }

export function counterKey(key: string, hasLines: boolean): KeyAction | undefined {
  switch (key) {
    case 'F6':
      return hasLines ? { kind: 'next_level' } : undefined
    case 'Delete':
      return hasLines ? { kind: 'remove' } : undefined
    case 'F8':
      return { kind: 'hold' }
    case 'F9':
      return { kind: 'resume' }
    case 'F10':
      return { kind: 'pay' }
    case 'F12':
      return { kind: 'duplicate' }
    case 'ArrowDown':
      return { kind: 'select', by: 1 }
    case 'ArrowUp':
      return { kind: 'select', by: -1 }
    default:
      return undefined
  }
}

// The selected line kept within the cart: at most the last index, at least 0.
export const clampSelection = (index: number, lines: number) => Math.max(0, Math.min(index, lines - 1))

// Whether the focus is in a field holding text: Delete edits that text there
// and leaves the ticket alone.
export function holdsText(el: unknown): boolean {
  const field = el as { tagName?: unknown; value?: unknown } | null
  if (!field || (field.tagName !== 'INPUT' && field.tagName !== 'TEXTAREA')) return false
  return typeof field.value === 'string' && field.value !== ''
}

// Whether a key typed there is that field's text: a text box (the quantity,
// the payment's amounts, a search), a text area or an editable block. A
// button, a list or the page itself takes none: a scan typed there is the
// scan field's.
const NO_TEXT = new Set(['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'])
export function takesText(el: unknown): boolean {
  const field = el as { tagName?: unknown; type?: unknown; isContentEditable?: unknown } | null
  if (!field) return false
  if (field.tagName === 'TEXTAREA' || field.isContentEditable === true) return true
  return field.tagName === 'INPUT' && !NO_TEXT.has(String(field.type))
}

// The line a scan added or raised: the first line whose product and level
// are new to the cart or whose count changed.
export function scannedLine(before: readonly CartLine[], after: readonly CartLine[]): number | undefined {
  // Looked up by product and level, as a ticket holds up to 200 lines.
  const counts = new Map<string, string>()
  for (const l of before) {
    const key = `${l.product}\u0000${l.level}`
    if (!counts.has(key)) counts.set(key, l.count)
  }
  for (let i = 0; i < after.length; i++) {
    const was = counts.get(`${after[i].product}\u0000${after[i].level}`)
    if (was === undefined || was !== after[i].count) return i
  }
  return undefined
}

// What the cashier gave the counter while it waited for a newer catalogue,
// in order: a scan field's submitted text, a counter key, or a cart event
// (a tile picked, a count typed, a customer chosen); the screen that shows
// the new catalogue does each in turn.
export type CounterInput = { scan: string } | { key: string } | { event: Event }

// The code a held input scans: a scan field's text or a tile picked.
export function inputCode(input: CounterInput): string | undefined {
  if ('scan' in input) return input.scan
  if ('event' in input && typeof input.event === 'object' && 'scan' in input.event) return input.event.scan
  return undefined
}
