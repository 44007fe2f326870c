// User preferences in local storage, one entry per name under "korva-pref-",
// each holding JSON. Storage failures are ignored and defaults apply.

const PREFIX = 'korva-pref-'

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage
  } catch {
    return undefined
  }
}

export function readPref<T>(name: string, fallback: T, check: (value: unknown) => value is T, store = storage()): T {
  try {
    const text = store?.getItem(PREFIX + name)
    if (text == null) return fallback
    const value: unknown = JSON.parse(text)
    return check(value) ? value : fallback
  } catch {
    return fallback
  }
}

export function writePref(name: string, value: unknown, store = storage()): void {
  try {
    store?.setItem(PREFIX + name, JSON.stringify(value))
  } catch {
    // kept for this page only
  }
}

export function clearPref(name: string, store = storage()): void {
  try {
    store?.removeItem(PREFIX + name)
  } catch {
    // nothing to do
  }
}

export const isBoolean = (v: unknown): v is boolean => typeof v === 'boolean'
export const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string')
export const isOneOf =
  <T extends string>(...allowed: T[]) =>
  (v: unknown): v is T =>
    typeof v === 'string' && (allowed as string[]).includes(v)
