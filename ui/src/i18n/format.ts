// Amounts, quantities, days and instants as the screens show and read them.
// Amounts and quantities travel as decimal texts and are never turned into
// floating-point numbers here.
import { localeInfo, TIME_ZONE, type Language } from './locale'

const NNBSP = '\u202f' // narrow no-break space, between digit groups
const NBSP = '\u00a0'
const LRI = '\u2066' // left-to-right isolate
const PDI = '\u2069' // pop directional isolate

const DECIMAL = /^(-?)(\d+)(?:\.(\d+))?$/

function group(digits: string, separator: string): string {
  let out = ''
  for (let i = 0; i < digits.length; i++) {
    if (i > 0 && (digits.length - i) % 3 === 0) out += separator
    out += digits[i]
  }
  return out
}

// Groups the integer digits by three; keeps the decimals as they are (no
// rounding, no padding). Any other text comes back unchanged.
export function formatAmount(text: string, lang: Language = 'fr'): string {
  const m = DECIMAL.exec(text)
  if (!m) return text
  const [, sign, whole, fraction] = m
  const english = lang === 'en'
  const body = group(whole, english ? ',' : NNBSP)
  return fraction === undefined ? sign + body : `${sign}${body}${english ? '.' : ','}${fraction}`
}

// The sign is the dinar's whatever the amount's currency.
export function formatMoney(text: string, lang: Language): string {
  if (lang === 'ar') return `${LRI}${formatAmount(text, 'fr')}${PDI}${NBSP}د.ج`
  return `${formatAmount(text, lang)}${NBSP}DA`
}

// A decimal text written with the currency's decimals, as the core writes
// amounts: "20000" with two gives "20000.00". A text with more decimals, or
// no decimal text at all, comes back unchanged.
export function withDecimals(text: string, exponent: number): string {
  const m = DECIMAL.exec(text)
  if (!m) return text
  const [, sign, whole, fraction = ''] = m
  if (fraction.length > exponent) return text
  return exponent === 0 ? sign + whole : `${sign}${whole}.${fraction.padEnd(exponent, '0')}`
}

// Counts show the French style in every language.
export function formatQuantity(text: string): string {
  return formatAmount(text, 'fr')
}

// A rate in basis points as per cent in the language's number form: whole
// when a multiple of 100 (1900 → "19 %"), else two decimals (950 → "9,50 %");
// with `decimals` always two (1900 → "19,00 %").
export function formatRate(bps: number, lang: Language, decimals = false): string {
  const sign = bps < 0 ? '-' : ''
  const size = Math.abs(Math.trunc(bps))
  const whole = String(Math.trunc(size / 100))
  const rest = size % 100
  return `${formatAmount(sign + (rest === 0 && !decimals ? whole : `${whole}.${String(rest).padStart(2, '0')}`), lang)} %`
}

// A typed quantity as a decimal text with a point, or undefined.
export function parseQuantity(text: string): string | undefined {
  const t = text.trim().replace(',', '.')
  return /^\d+(\.\d{1,3})?$/.test(t) ? t : undefined
}

// A typed amount: blanks of any width removed, the first comma read as the
// decimal point, at most two decimals, no sign.
export function parseAmount(text: string): string | undefined {
  const t = text.replace(/[ \u00a0\u202f]/g, '').replace(',', '.')
  return /^\d+(\.\d{1,2})?$/.test(t) ? t : undefined
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/

export function formatDay(day: string): string {
  const m = DAY.exec(day)
  return m ? `${m[3]}/${m[2]}/${m[1]}` : day
}

// A day typed as the page shows it, day/month/year (slashes, points or
// hyphens; a two-digit year is this century's), or year-month-day: the
// "YYYY-MM-DD" day, or undefined for a text that is no whole, real day.
export function parseDay(text: string): string | undefined {
  const t = text.trim()
  const pad = (n: string) => n.padStart(2, '0')
  let day: string | undefined
  const dmy = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4}|\d{2})$/.exec(t)
  if (dmy) day = `${dmy[3].length === 2 ? `20${dmy[3]}` : dmy[3]}-${pad(dmy[2])}-${pad(dmy[1])}`
  const ymd = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t)
  if (ymd) day = `${ymd[1]}-${pad(ymd[2])}-${pad(ymd[3])}`
  return day !== undefined && dayNoon(day) ? day : undefined
}

// Noon UTC of a "YYYY-MM-DD" day, or undefined for a day that does not exist.
export function dayNoon(day: string): Date | undefined {
  const m = DAY.exec(day)
  if (!m) return undefined
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])]
  const date = new Date(Date.UTC(y, mo - 1, d, 12))
  date.setUTCFullYear(y) // years below 100 are not shifted to 19xx
  if (date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d) return undefined
  return date
}

export function formatWeekday(day: string, lang: Language): string {
  const date = dayNoon(day)
  if (!date) return ''
  return new Intl.DateTimeFormat(localeInfo(lang).weekdayTag, { weekday: 'short', timeZone: 'UTC' }).format(date)
}

// A name for a line that may wrap: each number keeps the word after it, its
// unit, on its line ("400 g", "1,5 L", "400 غ").
export const keepUnits = (name: string) => name.replace(/(\d) +(?=\p{L})/gu, `$1${NBSP}`)

// The business day of an instant: UTC+1, as the core counts it.
export function businessDay(ms: number): string {
  const date = new Date(ms + 3_600_000)
  if (Number.isNaN(date.getTime())) return ''
  const y = date.getUTCFullYear()
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${String(y).padStart(4, '0')}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`
}

// The month ("YYYY-MM") of an instant's business day.
export const businessMonth = (ms: number) => businessDay(ms).slice(0, 7)

// An instant as a local date and/or time of the language, in Algiers time.
export function formatInstant(
  ms: number,
  lang: Language,
  options: Intl.DateTimeFormatOptions = { dateStyle: 'short', timeStyle: 'short' },
): string {
  if (!Number.isFinite(ms)) return ''
  return new Intl.DateTimeFormat(localeInfo(lang).tag, { timeZone: TIME_ZONE, ...options }).format(new Date(ms))
}
