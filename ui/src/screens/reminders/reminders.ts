// The reminders screen: the texts sent to customers and the marks of who was
// reminded today, kept in local storage under the day.
import type { ChequeReminderDto, DebtDto } from '../../hub/reminders'
import { businessDay, formatDay, formatMoney } from '../../i18n/format'
import { fillTemplate, translate, type Language } from '../../i18n/locale'

// "YYYY-MM-DD" of an instant's business day, the day the marks are kept under.
export function algiersDay(at: Date): string {
  return businessDay(at.getTime())
}

export const marksKey = (day: string) => `korva-reminded-${day}`
export const debtMark = (d: Pick<DebtDto, 'customer'>) => `debt:${d.customer}`
export const chequeMark = (c: Pick<ChequeReminderDto, 'customer' | 'number'>) => `cheque:${c.customer}:${c.number}`

type Store = Pick<Storage, 'getItem' | 'setItem'>
export type Marks = Record<string, true>

// Unreadable marks count as none.
export function readMarks(store: Store | undefined, day: string): Marks {
  try {
    const value: unknown = JSON.parse(store?.getItem(marksKey(day)) ?? '{}')
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {}
    return Object.fromEntries(Object.entries(value).filter(([, v]) => v === true)) as Marks
  } catch {
    return {}
  }
}

export function writeMarks(store: Store | undefined, day: string, marks: Marks): void {
  try {
    store?.setItem(marksKey(day), JSON.stringify(marks))
  } catch {
    // the marks then last as long as the screen
  }
}

export function debtText(d: Pick<DebtDto, 'name' | 'balance'>, lang: Language): string {
  return fillTemplate(translate(lang, 'remind.msg.debt'), { name: d.name, amount: formatMoney(d.balance, lang) })
}

export function chequeText(c: Omit<ChequeReminderDto, 'customer' | 'phone'>, lang: Language): string {
  const key = `remind.msg.${c.kind === 'bounced' ? 'bounced' : 'due'}${c.traite ? '_traite' : ''}`
  return fillTemplate(translate(lang, key), {
    name: c.name,
    number: c.number,
    bank: c.bank,
    due: c.due === null ? '' : formatDay(c.due),
    amount: formatMoney(c.amount, lang),
  })
}
