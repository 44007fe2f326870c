// Telling a scanner from a person at the keyboard: a scanner types a code's
// digits a few milliseconds apart and ends it with Enter; nobody types four
// digits that fast. Fed the keys as they come down, with their times (the
// payment dialog's refusal); the scan field holds digits back by the same gap.

export const SCAN_GAP_MS = 35 // at most this between two keys of a scan
export const SCAN_MIN_DIGITS = 4 // a shorter run is typing

export interface BurstReader {
  // A key pressed at `at` ms; answers the code when this key is the Enter
  // that ends a scan, and whether it starts a new run of digits (the field's
  // text before it is what a scan gives back).
  key(key: string, at: number): { code?: string; starts: boolean }
}

// Keys a scanner may hold around a digit (Shift on an AZERTY layout): they
// neither end a run nor count in its pace.
const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock'])
export const isModifier = (key: string) => MODIFIERS.has(key)
export const isDigit = (key: string) => key.length === 1 && key >= '0' && key <= '9'

export function burstReader(gap = SCAN_GAP_MS, min = SCAN_MIN_DIGITS): BurstReader {
  let run = ''
  let last = -Infinity
  return {
    key(key, at) {
      if (isModifier(key)) return { starts: false }
      const soon = at - last <= gap
      last = at
      if (isDigit(key)) {
        const starts = !(soon && run !== '')
        run = starts ? key : run + key
        return { starts }
      }
      const code = key === 'Enter' && soon && run.length >= min ? run : undefined
      run = ''
      return { code, starts: false }
    },
  }
}
