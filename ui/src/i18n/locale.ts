// The three languages: their dictionaries, direction and locale tags, the
// lookup with its fall-backs, and the stored choice. Only French, the
// reference, is in the page's first script: the page's language is loaded
// before the page is drawn (`loadDictionary`), the others with the screens
// that may write in them (`every.ts`).
import { fr, type MessageKey } from './fr'

export type Language = 'fr' | 'ar' | 'en'
export type Direction = 'ltr' | 'rtl'

export interface LocaleInfo {
  code: Language
  label: string // the language's name in itself
  dir: Direction
  tag: string // locale tag for the platform's date and time formats
  weekdayTag: string // locale of short weekday names
}

// In the order the language switch shows them.
export const LOCALES: readonly LocaleInfo[] = [
  { code: 'ar', label: 'العربية', dir: 'rtl', tag: 'ar-DZ-u-nu-latn', weekdayTag: 'ar-DZ' },
  { code: 'fr', label: 'Français', dir: 'ltr', tag: 'fr-DZ', weekdayTag: 'fr-DZ' },
  { code: 'en', label: 'English', dir: 'ltr', tag: 'en-GB', weekdayTag: 'en-GB' },
]

export const DEFAULT_LANGUAGE: Language = 'fr'
export const LANGUAGE_KEY = 'korva-locale'
export const TIME_ZONE = 'Africa/Algiers'

export type Dictionary = Record<MessageKey, string>
const dictionaries: Partial<Record<Language, Dictionary>> = { fr }

export function addDictionary(lang: Language, words: Dictionary): void {
  dictionaries[lang] = words
}

export const hasDictionary = (lang: Language): boolean => dictionaries[lang] !== undefined

// Each language's words are a script of their own.
const loaders: Record<Language, () => Promise<Dictionary>> = {
  fr: () => Promise.resolve(fr),
  ar: () => import('./ar').then((m) => m.ar),
  en: () => import('./en').then((m) => m.en),
}
const loading = new Map<Language, Promise<void>>()

// Resolves once the language's words are in; a failed load may be tried again.
export function loadDictionary(lang: Language): Promise<void> {
  if (hasDictionary(lang)) return Promise.resolve()
  let pending = loading.get(lang)
  if (!pending) {
    pending = loaders[lang]().then(
      (words) => addDictionary(lang, words),
      (e: unknown) => {
        loading.delete(lang)
        throw e
      },
    )
    loading.set(lang, pending)
  }
  return pending
}

export function localeInfo(lang: Language): LocaleInfo {
  return LOCALES.find((l) => l.code === lang) ?? LOCALES[1]
}

export function localeTag(lang: Language): string {
  return localeInfo(lang).tag
}

export function directionOf(lang: Language): Direction {
  return localeInfo(lang).dir
}

export function isLanguage(value: unknown): value is Language {
  return value === 'fr' || value === 'ar' || value === 'en'
}

export function hasKey(key: string): key is MessageKey {
  return Object.prototype.hasOwnProperty.call(fr, key)
}

// The key's text in the language; the French text when the language lacks
// it (or is not loaded), the key itself when French lacks it too.
export function translate(lang: Language, key: string): string {
  if (!hasKey(key)) return key
  return dictionaries[lang]?.[key] ?? fr[key]
}

// Replaces each {name} that has a value; leaves the others as they are.
export function fillTemplate(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{([a-z_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  )
}

function familyText(family: string, lang: Language, code: string): string {
  const key = `${family}.${code}`
  return hasKey(key) ? translate(lang, key) : code
}

// Codes any command may answer, whatever its screen: under a screen's
// family too they read as their own `err.<code>`.
const COMMON_ERRORS: readonly string[] = ['disk_full']

// A code from the core as a sentence: `err.<code>` (or `err.<family>.<code>`
// when a screen passes "<family>.<code>"); an unknown code shows as passed.
export function errorText(lang: Language, code: string): string {
  const bare = code.slice(code.lastIndexOf('.') + 1)
  if (COMMON_ERRORS.includes(bare)) return translate(lang, `err.${bare}`)
  return familyText('err', lang, code)
}

// An import problem's code, or a code with its value after ":" (a VAT class
// the books do not hold comes as "vatclass:std,red", the classes they do),
// whose list fills the text's {value}.
export function problemText(lang: Language, code: string): string {
  const colon = code.indexOf(':')
  if (colon < 0) return familyText('problem', lang, code)
  const key = `problem.${code.slice(0, colon)}`
  if (!hasKey(key)) return code
  const list = code.slice(colon + 1).split(',').join(lang === 'ar' ? '، ' : ', ')
  return fillTemplate(translate(lang, key), { value: list })
}

export function levelLabel(lang: Language, code: string): string {
  return familyText('level', lang, code)
}

type Store = Pick<Storage, 'getItem' | 'setItem'>

export function readLanguage(storage: Store | undefined): Language {
  try {
    const stored = storage?.getItem(LANGUAGE_KEY)
    return isLanguage(stored) ? stored : DEFAULT_LANGUAGE
  } catch {
    return DEFAULT_LANGUAGE
  }
}

export function saveLanguage(storage: Store | undefined, lang: Language): void {
  try {
    storage?.setItem(LANGUAGE_KEY, lang)
  } catch {
    // the choice is then only kept for this page
  }
}
