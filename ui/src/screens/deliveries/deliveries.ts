// The deliveries screen's rules that need no page: days, the board's columns
// and move labels, the list's groups, the driver lanes, and the two printed
// documents (delivery note and run sheet).
import type { BoardColumn } from '../../components/StateBoard.vue'
import type { DeliveryDto, DeliveryMoveDto, RunSheetDto } from '../../hub/deliveries'
import type { TicketDto } from '../../hub/tickets'
import { businessDay, formatDay, formatMoney, formatQuantity, dayNoon } from '../../i18n/format'
import { levelLabel, type Language } from '../../i18n/locale'
import { canReplan } from '../../shared/boards'

// The current business day, "YYYY-MM-DD".
export function today(now: Date = new Date()): string {
  return businessDay(now.getTime())
}

export function addDays(day: string, n: number): string {
  const d = dayNoon(day)
  if (!d) return day
  d.setUTCDate(d.getUTCDate() + n)
  return d.toISOString().slice(0, 10)
}

// Something to collect (or credited): a digit other than 0 in the amount.
export const owes = (amount: string) => /[1-9]/.test(amount)

export const DELIVERY_COLUMNS: readonly Omit<BoardColumn, 'label'>[] = [
  { id: 'planned', icon: 'clock', tone: 'accent' },
  { id: 'on_the_way', icon: 'truck', tone: 'info' },
  { id: 'delivered', icon: 'check', tone: 'success' },
  { id: 'failed', icon: 'alert', tone: 'danger' },
  { id: 'cancelled', icon: 'close', tone: 'muted' },
]

export function moveLabelKey(to: string, d: { status: string }): string {
  switch (to) {
    case 'on_the_way':
      return 'delivery.go'
    case 'delivered':
      return 'delivery.delivered'
    case 'failed':
      return 'delivery.failed'
    case 'cancelled':
      return 'delivery.cancel'
    default:
      return d.status === 'planned' ? 'delivery.move' : 'delivery.again'
  }
}

export function moveTone(to: string): string {
  if (to === 'failed' || to === 'cancelled') return 'danger'
  if (to === 'delivered') return 'success'
  return 'info'
}

// The form sent for a move: the reason only toward failed, the day and the
// driver only toward planned.
export function moveForm(d: Pick<DeliveryDto, 'id'>, to: string, typed: { reason: string; day: string; driver: string }): DeliveryMoveDto {
  return {
    id: d.id,
    to,
    reason: to === 'failed' ? typed.reason : '',
    day: to === 'planned' ? typed.day : '',
    driver: to === 'planned' ? typed.driver : '',
  }
}

// The day the move dialog proposes toward planned: the delivery's own day
// when it is still ahead, else today.
export function proposedDay(to: string, d: Pick<DeliveryDto, 'day'>, todayDay: string): string {
  if (to !== 'planned') return ''
  return d.day > todayDay ? d.day : todayDay
}

export function canConfirm(to: string, typed: { reason: string; day: string; driver: string }): boolean {
  if (to === 'failed') return typed.reason.trim() !== ''
  if (to === 'planned') return typed.day !== '' && typed.driver.trim() !== ''
  return true
}

export interface DeliveryGroup {
  day: string
  driver: string
  rows: DeliveryDto[]
}

// The list view: one block per (day, driver), in first-occurrence order.
export function groupsOf(rows: readonly DeliveryDto[]): DeliveryGroup[] {
  const groups = new Map<string, DeliveryGroup>()
  for (const r of rows) {
    const key = JSON.stringify([r.day, r.driver])
    let g = groups.get(key)
    if (!g) groups.set(key, (g = { day: r.day, driver: r.driver, rows: [] }))
    g.rows.push(r)
  }
  return [...groups.values()]
}

export interface Lane {
  driver: string
  count: number // the driver's deliveries that are not cancelled
}

export function lanesOf(rows: readonly DeliveryDto[]): Lane[] {
  const drivers = [...new Set(rows.map((r) => r.driver).filter((d) => d !== ''))].sort()
  return drivers.map((driver) => ({ driver, count: rows.filter((r) => r.driver === driver && r.status !== 'cancelled').length }))
}

export function laneAccepts(d: { driver: string; status: string }, driver: string, manages: boolean): boolean {
  return d.driver !== driver && canReplan(d.status, manages)
}

// ---- The printed documents: fixed words, English or French. ----
const WORDS = {
  fr: {
    note: 'BON DE LIVRAISON', run: 'FEUILLE DE TOURNÉE', sale: 'Vente', customer: 'Client', phone: 'Tél', address: 'Adresse',
    driver: 'Livreur', vehicle: 'Véhicule', total: 'Total TTC', due: 'Reste à payer', returns: 'Avoirs', received: 'Reçu par',
    signature: 'Signature', deliveries: 'livraisons', collect: 'À encaisser', unit: 'u.', lent: 'Consignes remises',
    holds: 'Consignes chez le client', walk_in: 'Client de passage', colon: ' : ',
  },
  en: {
    note: 'DELIVERY NOTE', run: 'DELIVERY RUN', sale: 'Sale', customer: 'Customer', phone: 'Phone', address: 'Address',
    driver: 'Driver', vehicle: 'Vehicle', total: 'Total incl. tax', due: 'Left to pay', returns: 'Credit notes',
    received: 'Received by', signature: 'Signature', deliveries: 'deliveries', collect: 'To collect', unit: 'u.',
    lent: 'Returnables handed out', holds: 'Returnables at the customer', walk_in: 'Walk-in customer', colon: ': ',
  },
} as const

const SIGN_LINE = '_'.repeat(14)
const docLanguage = (lang: Language): 'fr' | 'en' => (lang === 'en' ? 'en' : 'fr')

export interface NoteLine {
  name: string
  count: string
  level?: string // the packaging code, printed as its name in the sheet's language
}

export function deliveryNoteTicket(d: DeliveryDto, lines: readonly NoteLine[], lang: Language): TicketDto {
  const dl = docLanguage(lang)
  const w = WORDS[dl]
  const money = (m: string) => formatMoney(m, dl)
  const totals: TicketDto['totals'] = [[w.total, money(d.total), true]]
  if (owes(d.credited)) totals.push([w.returns, `\u2212 ${money(d.credited)}`, false])
  const payments: TicketDto['payments'] = d.customer_holds.map(([name, qty]) => [`${w.holds}${w.colon}${name}`, String(qty)])
  if (owes(d.due)) payments.push([w.due, money(d.due)])
  payments.push([w.received, SIGN_LINE], [w.signature, SIGN_LINE])
  return {
    title: w.note,
    party: [
      [w.customer, d.customer_name ?? ''],
      [w.phone, d.phone ?? ''],
      [w.address, d.address],
      [w.driver, d.driver],
    ],
    number: `${w.sale} ${d.number}`,
    date: formatDay(d.day),
    lines: [
      ...lines.map((l) => ({
        description: l.name,
        detail: `${formatQuantity(l.count)} ${l.level ? levelLabel(dl, l.level) : w.unit}`,
        amount: '',
      })),
      ...d.handed_out.map(([name, qty]) => ({ description: `${w.lent}${w.colon}${name}`, detail: `× ${qty}`, amount: '' })),
    ],
    totals,
    payments,
    duplicate: false,
    lang: dl,
  }
}

export function runSheetTicket(sheet: RunSheetDto, lang: Language): TicketDto {
  const dl = docLanguage(lang)
  const w = WORDS[dl]
  const money = (m: string) => formatMoney(m, dl)
  return {
    title: w.run,
    party: [
      [w.driver, sheet.driver],
      [w.vehicle, sheet.deliveries.find((d) => d.vehicle !== '')?.vehicle ?? ''],
    ],
    number: `${sheet.deliveries.length} ${w.deliveries}`,
    date: formatDay(sheet.day),
    lines: sheet.deliveries.map((d, i) => ({
      description: `${i + 1}. ${d.number} · ${d.customer_name || w.walk_in}`,
      detail: [d.address, d.phone ?? '', ...d.customer_holds.map(([name, qty]) => `${name} × ${qty}`)].filter((p) => p !== '').join(' · '),
      amount: owes(d.due) ? money(d.due) : '',
    })),
    totals: [[w.collect, money(sheet.to_collect), true]],
    payments: [],
    duplicate: false,
    lang: dl,
  }
}
