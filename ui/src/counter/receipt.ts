// The 80 mm receipt: its record built from the cart at payment or from a
// stored sale, and the printing of the lines the core laid out.
import { formatMoney, formatQuantity, withDecimals } from '../i18n/format'
import type { Language } from '../i18n/locale'
import { printInFrame } from '../shared/printFrame'
import type { Tender } from '../hub/counter'
import type { SaleDto } from '../hub/sales'
import type { TicketDto, TicketTextLineDto } from '../hub/tickets'
import { CARD_NETWORKS, CURRENCY_EXPONENT, hasNonZeroDigit, type SettleResult } from './pay'
import type { CartView } from './types'

type Word = 'net' | 'tax' | 'stamp' | 'total' | 'cash' | 'change' | 'cheque' | 'transfer' | 'card' | 'on_account' | 'free'

const WORDS: Record<'fr' | 'en' | 'ar', Record<Word, string>> = {
  fr: {
    net: 'Total HT', tax: 'TVA', stamp: 'Droit de timbre', total: 'Total TTC', cash: 'Espèces', change: 'Rendu',
    cheque: 'Chèque', transfer: 'Virement', card: 'Carte', on_account: 'Sur compte', free: 'Gratuit (UG)',
  },
  en: {
    net: 'Total excl. tax', tax: 'VAT', stamp: 'Stamp duty', total: 'Total incl. tax', cash: 'Cash', change: 'Change',
    cheque: 'Cheque', transfer: 'Transfer', card: 'Card', on_account: 'On account', free: 'Free (UG)',
  },
  ar: {
    net: 'المجموع خارج الرسم', tax: 'الرسم على القيمة المضافة', stamp: 'حق الطابع', total: 'المجموع بكل الرسوم',
    cash: 'نقداً', change: 'الباقي', cheque: 'صك', transfer: 'تحويل', card: 'بطاقة', on_account: 'على الحساب',
    free: 'مجاناً (UG)',
  },
}

export function receiptWord(lang: string, word: Word): string {
  return (lang === 'ar' || lang === 'en' ? WORDS[lang] : WORDS.fr)[word]
}

const lineDetail = (count: string, level: string) => `${formatQuantity(count)} ${level}`
// Every amount of the paper in one form: tenders come as the cashier typed them.
const receiptMoney = (lang: Language) => (amount: string) => formatMoney(withDecimals(amount, CURRENCY_EXPONENT), lang)

export function receiptFromView(
  number: string,
  date: string,
  view: CartView,
  nameOf: (product: string) => string,
  settled: SettleResult,
  tenders: readonly Tender[],
  lang: Language,
): TicketDto {
  const w = (word: Word) => receiptWord(lang, word)
  const money = receiptMoney(lang)
  const lines = [
    ...view.lines.map((l) => ({
      description: nameOf(l.product),
      detail: `${lineDetail(l.count, l.level)} × ${money(l.unit)}`,
      amount: money(l.net),
    })),
    ...view.free.map((f) => ({ description: nameOf(f.product), detail: lineDetail(f.count, f.level), amount: w('free') })),
  ]
  const totals: [string, string, boolean][] = [
    [w('net'), money(view.totals.net), false],
    [w('tax'), money(view.totals.tax), false],
  ]
  if (hasNonZeroDigit(settled.stamp)) totals.push([w('stamp'), money(settled.stamp!), false])
  totals.push([w('total'), money(settled.total_due ?? view.totals.gross), true])
  const payments: [string, string][] = []
  for (const t of tenders) {
    if ('cash' in t) payments.push([w('cash'), money(t.cash.amount)])
    else if ('cheque' in t) payments.push([`${w('cheque')} ${t.cheque.number}`, money(t.cheque.amount)])
    else if ('card' in t) {
      const network = CARD_NETWORKS.find(([id]) => id === t.card.network)?.[1] ?? w('card')
      payments.push([`${network} ${t.card.reference}`, money(t.card.amount)])
    } else payments.push([w('on_account'), money(t.on_account.amount)])
  }
  if (hasNonZeroDigit(settled.change)) payments.push([w('change'), money(settled.change!)])
  return { number, date, lines, totals, payments, duplicate: false, rtl: lang === 'ar', lang }
}

export function receiptFromSale(number: string, date: string, sale: SaleDto, lang: Language): TicketDto {
  const w = (word: Word) => receiptWord(lang, word)
  const money = receiptMoney(lang)
  const name = (l: { name_fr: string; name_ar: string }) => (lang === 'ar' ? l.name_ar : l.name_fr)
  const lines = [
    ...sale.lines.map((l) => ({
      description: name(l),
      detail: `${lineDetail(l.count, l.level)} × ${money(l.unit)}`,
      amount: money(l.net),
    })),
    ...(sale.free ?? []).map((f) => ({ description: name(f), detail: lineDetail(f.count, f.level), amount: w('free') })),
  ]
  const payments = sale.payments.map((p): [string, string] => {
    const withRef = (word: string) => (p.reference ? `${word} ${p.reference}` : word)
    switch (p.method) {
      case 'cheque':
        return [withRef(w('cheque')), money(p.amount)]
      case 'card':
        return [withRef(w('card')), money(p.amount)]
      case 'transfer':
      case 'on_account':
      case 'cash':
        return [w(p.method), money(p.amount)]
      default:
        return [p.method, money(p.amount)]
    }
  })
  return {
    number,
    date,
    lines,
    totals: [
      [w('net'), money(sale.net), false],
      [w('tax'), money(sale.tax), false],
      [w('total'), money(sale.total), true],
    ],
    payments,
    duplicate: true,
    rtl: lang === 'ar',
    lang,
  }
}

// What a printer says of itself (CUPS's state reasons, as the window hands
// them on) as the sheet words it: one dictionary key a trouble, with the
// reason itself for one it has no words for. A paused queue is said by the
// queue's own word.
const PRINTER_TROUBLES: Record<string, string> = {
  'connecting-to-device': 'ticket.printer.connecting',
  offline: 'ticket.printer.offline',
  'media-empty': 'ticket.printer.paper',
  'media-needed': 'ticket.printer.paper',
  'door-open': 'ticket.printer.open',
  'cover-open': 'ticket.printer.open',
  'media-jam': 'ticket.printer.jam',
}
export function printerTroubles(reasons: unknown): { key: string; reason?: string }[] {
  if (!Array.isArray(reasons)) return []
  const out: { key: string; reason?: string }[] = []
  for (const reason of reasons) {
    if (typeof reason !== 'string' || reason === '' || reason === 'paused') continue
    const key = PRINTER_TROUBLES[reason]
    if (key === undefined) out.push({ key: 'ticket.printer.other', reason })
    else if (!out.some((t) => t.key === key)) out.push({ key })
  }
  return out
}

// A monospace receipt has one glyph a column: no ligature ("fl", "ff")
// takes one out, whichever font stands for Courier New.
const LTR_CSS = [
  '@page { margin: 0; }',
  'body { margin: 0; }',
  '.ticket { width: 80mm; font-family: "Courier New", Consolas, monospace; font-size: 11px; line-height: 1.25; white-space: pre; color: #000; font-variant-ligatures: none; font-feature-settings: "liga" 0, "clig" 0, "dlig" 0; }',
  '.ticket .b { font-weight: 700; }',
].join('\n')
const RTL_CSS = [
  '@page { margin: 0; }',
  'body { margin: 0; }',
  '.ticket { width: 72mm; padding: 0 4mm; font-family: Tahoma, Arial, sans-serif; font-size: 12px; line-height: 1.35; color: #000; direction: rtl; }',
  '.ticket .row { display: flex; justify-content: space-between; gap: 6px; }',
  '.ticket .row.c { justify-content: center; }',
  '.ticket .end { direction: ltr; white-space: nowrap; }',
  '.ticket .b { font-weight: 700; }',
  '.ticket hr { border: 0; border-top: 1px dashed #000; margin: 2px 0; }',
].join('\n')

// Builds the ticket's rows in a document: the preview and the print frame share it.
export function fillTicket(doc: Document, parent: HTMLElement, lines: readonly TicketTextLineDto[]): void {
  const rtl = lines[0]?.rtl === true
  const block = doc.createElement('div')
  block.className = 'ticket'
  for (const line of lines) {
    if (rtl && line.text === '-') {
      block.appendChild(doc.createElement('hr'))
      continue
    }
    const row = doc.createElement('div')
    row.className = 'row' + (line.bold ? ' b' : '') + (rtl && line.center ? ' c' : '')
    if (rtl) {
      const start = doc.createElement('span')
      start.textContent = line.text
      row.appendChild(start)
      if (!line.center && line.end) {
        const end = doc.createElement('span')
        end.className = 'end'
        end.textContent = line.end
        row.appendChild(end)
      }
    } else {
      row.textContent = line.text === '' ? ' ' : line.text
    }
    block.appendChild(row)
  }
  parent.appendChild(block)
}

export function printTicket(lines: readonly TicketTextLineDto[]): boolean {
  if (lines.length === 0) return false
  const rtl = lines[0]?.rtl === true
  return printInFrame({ kind: 'receipt', css: rtl ? RTL_CSS : LTR_CSS, fill: (doc, into) => fillTicket(doc, into, lines) })
}
