// The VAT screen's month choice, rate label and file name.
import { formatRate } from '../../i18n/format'
import type { Language } from '../../i18n/locale'

// The twelve months that end with `current`, newest first.
export function monthChoices(current: string): string[] {
  const [y, m] = current.split('-').map(Number)
  const base = y * 12 + (m - 1)
  return Array.from({ length: 12 }, (_, k) => {
    const n = base - k
    return `${Math.floor(n / 12)}-${String((n % 12) + 1).padStart(2, '0')}`
  })
}

// "N · 19,00 %": the code and the rate with two decimals in the language's form.
export const rateLabel = (code: string, bps: number, lang: Language): string => `${code} · ${formatRate(bps, lang, true)}`

export const vatFileName = (month: string) => `tva-${month}.csv`

// Offers a text for download under a name; the temporary address is released
// ten seconds later.
export function downloadText(text: string, name: string, type: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type }))
  const a = doc.createElement('a')
  a.href = url
  a.download = name
  a.style.display = 'none'
  doc.body.appendChild(a)
  a.click()
  a.remove()
  setTimeout(() => URL.revokeObjectURL(url), 10_000)
}
