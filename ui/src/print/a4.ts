// The A4 invoice and statement: their fixed words (not dictionary texts, the
// printed document keeps its own wording), the views built from the core's
// records, and the print style sheet of the hidden frame.
import type { CompanyDto, PartyDto } from '../hub/company'
import type { PartnerDto, StatementLineDto } from '../hub/partners'
import type { InvoiceDto } from '../hub/sales'
import { formatDay, formatMoney, formatQuantity, formatRate } from '../i18n/format'
import { levelLabel, type Language } from '../i18n/locale'
import type { PrintPage } from '../shared/printFrame'
import { isRecordId } from '../shared/references'

const INVOICE_FR = {
  title: 'FACTURE', number: 'N°', date: 'Date', buyer: 'Client', walk_in: 'Client de passage', item: 'Désignation',
  qty: 'Qté', unit: 'P.U. HT', amount: 'Montant HT', net: 'Total HT', vat: 'TVA', total: 'Total TTC', paid: 'Règlement',
  phone: 'Tél.', cash: 'Espèces', cheque: 'Chèque', transfer: 'Virement', card: 'Carte', on_account: 'Sur compte',
}
export type InvoiceWords = Record<keyof typeof INVOICE_FR, string>
export const INVOICE_WORDS: Record<Language, InvoiceWords> = {
  fr: INVOICE_FR,
  en: {
    title: 'INVOICE', number: 'No.', date: 'Date', buyer: 'Customer', walk_in: 'Walk-in customer', item: 'Item',
    qty: 'Qty', unit: 'Unit price excl. tax', amount: 'Amount excl. tax', net: 'Total excl. tax', vat: 'VAT',
    total: 'Total incl. tax', paid: 'Payment', phone: 'Tel.', cash: 'Cash', cheque: 'Cheque', transfer: 'Transfer',
    card: 'Card', on_account: 'On account',
  },
  ar: {
    title: 'فاتورة', number: 'رقم', date: 'التاريخ', buyer: 'الزبون', walk_in: 'زبون عابر', item: 'البيان', qty: 'الكمية',
    unit: 'سعر الوحدة خارج الرسم', amount: 'المبلغ خارج الرسم', net: 'المجموع خارج الرسم', vat: 'الرسم على القيمة المضافة',
    total: 'المجموع بكل الرسوم', paid: 'طريقة الدفع', phone: 'الهاتف', cash: 'نقداً', cheque: 'صك', transfer: 'تحويل',
    card: 'بطاقة', on_account: 'على الحساب',
  },
}

const STATEMENT_FR = {
  title: 'RELEVÉ DE COMPTE', on: 'Au', customer: 'Client', supplier: 'Fournisseur', date: 'Date', reference: 'Pièce',
  debit: 'Débit', credit: 'Crédit', balance: 'Solde', owes: 'Solde dû', advance: 'Avoir en votre faveur', phone: 'Tél.',
  empty: 'Aucune opération.',
}
export type StatementWords = Record<keyof typeof STATEMENT_FR, string>
export const STATEMENT_WORDS: Record<Language, StatementWords> = {
  fr: STATEMENT_FR,
  en: {
    title: 'STATEMENT OF ACCOUNT', on: 'On', customer: 'Customer', supplier: 'Supplier', date: 'Date',
    reference: 'Reference', debit: 'Debit', credit: 'Credit', balance: 'Balance', owes: 'Balance due',
    advance: 'Credit in your favour', phone: 'Tel.', empty: 'No entries.',
  },
  ar: {
    title: 'كشف حساب', on: 'بتاريخ', customer: 'الزبون', supplier: 'المورد', date: 'التاريخ', reference: 'المرجع',
    debit: 'مدين', credit: 'دائن', balance: 'الرصيد', owes: 'الرصيد المستحق', advance: 'رصيد دائن لصالحكم',
    phone: 'الهاتف', empty: 'لا توجد عمليات.',
  },
}

const FREE_WORD: Record<Language, string> = { fr: 'Gratuit (UG)', en: 'Free (UG)', ar: 'مجاناً (UG)' }
const CARD_NETWORKS: Record<string, string> = { cib: 'CIB', edahabia: 'Edahabia', baridimob: 'BaridiMob' }

// Any language but Arabic and English prints the French words.
function wordsOf<W>(table: Record<Language, W>, lang: Language): W {
  return lang === 'ar' || lang === 'en' ? table[lang] : table.fr
}

export interface PartyBlock {
  name: string
  phone: string
  lines: string[]
  ids: [string, string][]
}

export function partyBlock(party: PartyDto, phoneWord: string): PartyBlock {
  const phone = party.phone.trim()
  const lines = [party.address, phone ? `${phoneWord} ${phone}` : ''].filter((l) => l.trim() !== '')
  const ids = (
    [
      ['NIF', party.nif],
      ['NIS', party.nis],
      ['RC', party.rc],
      ['AI', party.ai],
    ] as [string, string][]
  ).filter(([, v]) => v.trim() !== '')
  return { name: party.name, phone, lines, ids }
}

export type TotalRow = [label: string, amount: string, bold: boolean]

export interface InvoiceView {
  rtl: boolean
  words: InvoiceWords
  number: string
  date: string
  seller: PartyBlock
  buyer: PartyBlock | undefined
  rows: { item: string; qty: string; unit: string; amount: string }[]
  totals: TotalRow[]
  payments: [string, string][]
  footer: string
}

export function paymentLabel(method: string, reference: string | null | undefined, words: InvoiceWords): string {
  const ref = reference?.trim() ? ` ${reference}` : ''
  if (method === 'card') return words.card + ref
  if (method === 'cheque') return words.cheque + ref
  if (method in CARD_NETWORKS) return CARD_NETWORKS[method]
  if (method === 'cash' || method === 'transfer' || method === 'on_account') return words[method]
  return method
}

// date: already as dd/mm/yyyy.
export function invoiceView(invoice: InvoiceDto, number: string, date: string, lang: Language): InvoiceView {
  const words = wordsOf(INVOICE_WORDS, lang)
  const money = (t: string) => formatMoney(t, lang)
  const name = (l: { name_fr: string; name_ar: string }) => (lang === 'ar' ? l.name_ar : l.name_fr)
  const sale = invoice.sale
  const qty = (l: { count: string; level: string }) => `${formatQuantity(l.count)} ${levelLabel(lang, l.level)}`
  return {
    rtl: lang === 'ar',
    words,
    number,
    date,
    seller: partyBlock(invoice.seller, words.phone),
    buyer: invoice.buyer ? partyBlock(invoice.buyer, words.phone) : undefined,
    rows: [
      ...sale.lines.map((l) => ({ item: name(l), qty: qty(l), unit: money(l.unit), amount: money(l.net) })),
      ...(sale.free ?? []).map((l) => ({ item: name(l), qty: qty(l), unit: '', amount: FREE_WORD[lang] ?? FREE_WORD.fr })),
    ],
    totals: [
      [words.net, money(sale.net), false],
      ...invoice.taxes.map((t): TotalRow => [`${words.vat} ${formatRate(t.bps, lang)}`, money(t.tax), false]),
      [words.total, money(sale.total), true],
    ],
    payments: sale.payments.map((p) => [paymentLabel(p.method, p.reference, words), money(p.amount)]),
    footer: invoice.seller.footer,
  }
}

export interface StatementView {
  rtl: boolean
  words: StatementWords
  on: string
  seller: PartyBlock
  holder: PartyBlock
  holderWord: string
  rows: { date: string; reference: string; debit: string; credit: string; balance: string }[]
  closing: [string, string]
  footer: string
}

const SOME_DIGIT = /[1-9]/

// A statement row's reference as people read it. A payment is keyed by its
// record id, which means nothing to them: it reads as its method, followed by
// what identifies it (`receiptNote`: a cheque's number and bank, say).
export function entryReference(
  row: Pick<StatementLineDto, 'reference' | 'method'>,
  methodName: (method: string) => string,
  receiptNote: (receipt: string) => string = () => '',
): string {
  const method = row.method ? methodName(row.method) : ''
  if (isRecordId(row.reference)) return [method, receiptNote(row.reference)].filter((x) => x).join(' ')
  return [row.reference, method].filter((x) => x).join(' · ')
}

// today: the day as "YYYY-MM-DD" (a dd/mm/yyyy text is taken as it is).
export function statementView(
  company: CompanyDto,
  partner: PartyDto & Pick<PartnerDto, 'kind' | 'balance'>,
  rows: readonly StatementLineDto[],
  methodName: (method: string) => string,
  today: string,
  lang: Language,
  receiptNote?: (receipt: string) => string,
): StatementView {
  const words = wordsOf(STATEMENT_WORDS, lang)
  const money = (t: string) => formatMoney(t, lang)
  const last = (rows.length ? rows[rows.length - 1].balance : partner.balance).trim()
  return {
    rtl: lang === 'ar',
    words,
    on: formatDay(today),
    seller: partyBlock(company, words.phone),
    holder: partyBlock(partner, words.phone),
    holderWord: partner.kind === 'customer' ? words.customer : words.supplier,
    rows: rows.map((r) => ({
      date: formatDay(r.date),
      reference: entryReference(r, methodName, receiptNote),
      debit: SOME_DIGIT.test(r.debit) ? money(r.debit) : '',
      credit: SOME_DIGIT.test(r.credit) ? money(r.credit) : '',
      balance: money(r.balance),
    })),
    closing: last.startsWith('-') ? [words.advance, money(last.slice(1))] : [words.owes, money(last)],
    footer: company.footer,
  }
}

// The sheet the style sheet's @page rule sets, for the window's print.
export const A4_PAGE: PrintPage = { size: [210, 297], margins: [16, 18, 16, 18] }

// The print frame's whole style sheet. No row is cut by a page's edge, nor
// the totals block; each row of the printed copy is a table of its own on
// the sheet's columns, and the last one goes with the totals (pages.ts).
export const A4_CSS = [
  '@page { size: A4; margin: 16mm 18mm; }',
  'body { margin: 0; }',
  ".a4 { font-family: Tahoma, 'Segoe UI', Arial, sans-serif; font-size: 10pt; color: #000; }",
  '.a4 p { margin: 0; }',
  '.a4 .top { display: flex; justify-content: space-between; gap: 12mm; }',
  '.a4 .title { text-align: end; }',
  '.a4 .title strong { display: block; font-size: 18pt; }',
  '.a4 .name { font-weight: 700; }',
  '.a4 .box { margin-top: 6mm; padding: 3mm; border: 0.4pt solid #aaa; }',
  '.a4 table { width: 100%; border-collapse: collapse; margin-top: 6mm; }',
  '.a4 th, .a4 td { border: 0.4pt solid #aaa; padding: 1.5mm 2mm; text-align: start; }',
  '.a4 th { background: #f2f2f2; }',
  '.a4 .num { text-align: end; white-space: nowrap; }',
  '.a4 tr { break-inside: avoid; }',
  '.a4 table.rows, .a4 table.rows > thead, .a4 table.rows > tbody { display: block; }',
  '.a4 table.rows tr { display: table; width: 100%; table-layout: fixed; border-collapse: separate; border-spacing: 0; }',
  '.a4 table.rows th + th, .a4 table.rows td + td { border-inline-start: 0; }',
  '.a4 table.rows > tbody td { border-top: 0; }',
  '.a4 .keep { break-inside: avoid; }',
  '.a4 .keep > table.rows { margin-top: 0; }',
  '.a4 table.totals { width: auto; margin-inline-start: auto; break-inside: avoid; }',
  '.a4 .totals td { border: 0; }',
  '.a4 .strong td { font-weight: 700; border-top: 0.6pt solid #000; }',
  '.a4 .after { margin-top: 4mm; }',
  '.a4 .foot { margin-top: 8mm; font-size: 8pt; color: #444; text-align: center; }',
].join('\n')
