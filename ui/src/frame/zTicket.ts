// The Z report as the receipt printer prints it: a ticket the core lays out
// like a till receipt (80 mm, or right to left in Arabic), in the sheet's
// language: its rows as the sheet shows them, the difference in bold.
import type { SessionReportDto } from '../hub/drawer'
import type { TicketDto } from '../hub/tickets'
import { formatMoney } from '../i18n/format'
import { translate, type Language } from '../i18n/locale'
import { zSpan, Z_ROWS } from './drawer'

export function zTicket(z: SessionReportDto, lang: Language): TicketDto {
  const t = (key: string) => translate(lang, key)
  const rows = Z_ROWS.map(([key, field], i): [string, string, boolean] => [
    t(key),
    formatMoney(String(z[field]), lang),
    i === Z_ROWS.length - 1,
  ])
  return {
    title: `${t('z.title')} · ${z.drawer}`,
    number: zSpan(z, lang),
    date: '',
    lines: [],
    totals: rows,
    payments: [],
    duplicate: false,
    rtl: lang === 'ar',
    lang,
  }
}
