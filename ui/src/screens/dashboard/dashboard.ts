// The dashboard's pure parts: the panels and their order, the built-in
// sample, the getting-started steps, the quick tiles and the ring parts.
import type { IconName } from '../../components/icons'
import type { Screen } from '../../frame/menu'
import type { DashboardDto } from '../../hub/dashboard'
import type { StockDto } from '../../hub/stock'
import { mergeOrder, moveItem } from '../../shared/lists'
import { stockSummary } from '../../shared/stock'

export const PANELS = ['mix', 'health', 'week', 'months', 'low', 'out', 'top', 'cheques'] as const
export type Panel = (typeof PANELS)[number]
export const WIDE_PANELS: readonly Panel[] = ['top', 'cheques']
export const PANEL_TITLES: Record<Panel, string> = {
  mix: 'dash.mix',
  health: 'dash.health',
  week: 'dash.week',
  months: 'dash.months',
  low: 'dash.low_title',
  out: 'dash.out_title',
  top: 'dash.top',
  cheques: 'dash.cheques_due',
}

export function panelOrder(saved: readonly string[]): Panel[] {
  return mergeOrder(PANELS, saved)
}

// The dragged panel takes the target's place in the full order (hidden
// panels included).
export function movePanel(order: readonly Panel[], dragged: string, onto: string): Panel[] {
  return moveItem(order, order.indexOf(dragged as Panel), order.indexOf(onto as Panel))
}

const bar = (net: string, permille: number) => ({ net, permille, negative: false })

// Shown outside the shell instead of asking the core.
export const SAMPLE_DASHBOARD: DashboardDto = {
  demo: true,
  today: '2026-10-21',
  currency: 'DZD',
  sales_count: 14,
  sales: '482500.00',
  credits_count: 1,
  credits: '-5400.00',
  net: '477100.00',
  cash: '218000.00',
  cheques: '180000.00',
  transfers: '0.00',
  on_account: '84500.00',
  undated: 0,
  owed: '1245000.00',
  owing: 9,
  advances: '30000.00',
  mix: { cash: 451, cheques: 373, transfers: 0, on_account: 175 },
  days: [
    { date: '2026-10-15', ...bar('410000.00', 672) },
    { date: '2026-10-16', ...bar('520000.00', 852) },
    { date: '2026-10-17', ...bar('380000.00', 623) },
    { date: '2026-10-18', ...bar('460000.00', 754) },
    { date: '2026-10-19', ...bar('610000.00', 1000) },
    { date: '2026-10-20', ...bar('580000.00', 951) },
    { date: '2026-10-21', ...bar('477100.00', 782) },
  ],
  months: [
    { month: '2026-05', ...bar('8200000.00', 690) },
    { month: '2026-06', ...bar('9100000.00', 765) },
    { month: '2026-07', ...bar('10400000.00', 874) },
    { month: '2026-08', ...bar('7600000.00', 639) },
    { month: '2026-09', ...bar('11900000.00', 1000) },
    { month: '2026-10', ...bar('9800000.00', 824) },
  ],
  cheques_due: [
    { document: 'DFA-DEMO1-2026-000412', line: 0, number: '0012345', bank: 'Banque Démo', due: '2026-10-23', amount: '250000.00', credited: false, traite: false },
    { document: 'DFA-DEMO1-2026-000431', line: 1, number: '0045678', bank: 'Banque Démo', due: '2026-10-26', amount: '330000.00', credited: true, traite: false },
  ],
}

export interface Probe {
  customers: boolean
  phone: boolean
  staff: boolean
}

export interface StartStep {
  id: 'products' | 'customers' | 'staff' | 'phone' | 'sale'
  screen: Screen
  icon: IconName
  done: boolean
}

// The getting-started steps, once the dashboard, the stock and the probe
// are all known.
export function startSteps(dash: DashboardDto | undefined, stock: StockDto | undefined, probe: Probe | undefined): StartStep[] | undefined {
  if (!dash || !stock || !probe) return undefined
  return [
    { id: 'products', screen: 'stock', icon: 'stock', done: stock.rows.length > 0 },
    { id: 'customers', screen: 'partners', icon: 'partners', done: probe.customers },
    { id: 'staff', screen: 'staff', icon: 'staff', done: probe.staff },
    { id: 'phone', screen: 'phones', icon: 'phones', done: probe.phone },
    { id: 'sale', screen: 'counter', icon: 'counter', done: dash.sales_count > 0 || dash.months.some((m) => m.permille > 0) },
  ]
}

export interface QuickTile {
  screen: Screen
  icon: IconName
  tone: 'accent' | 'info' | 'success' | 'warning'
}

export const QUICK_TILES: readonly QuickTile[] = [
  { screen: 'counter', icon: 'counter', tone: 'accent' },
  { screen: 'purchases', icon: 'purchase', tone: 'info' },
  { screen: 'stock', icon: 'stock', tone: 'success' },
  { screen: 'cheques', icon: 'cheque', tone: 'info' },
  { screen: 'deliveries', icon: 'truck', tone: 'warning' },
  { screen: 'entry', icon: 'camera', tone: 'accent' },
  { screen: 'partners', icon: 'partners', tone: 'success' },
  { screen: 'history', icon: 'history', tone: 'warning' },
]

// The stock's health ring: enough, low, out, each floor(count × 1000 / items).
export function healthCounts(stock: StockDto): { ok: number; low: number; out: number; items: number; permille: (n: number) => number } {
  const s = stockSummary(stock)
  return {
    ok: s.items - s.out - s.low,
    low: s.low,
    out: s.out,
    items: s.items,
    permille: (n: number) => (s.items === 0 ? 0 : Math.floor((n * 1000) / s.items)),
  }
}

// Advances are shown only when they are not zero.
export const hasAdvances = (text: string) => /[1-9]/.test(text)

export function shortMonth(month: string, tag: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(month)
  if (!m) return month
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, 15, 12))
  if (Number.isNaN(date.getTime()) || date.getUTCMonth() !== Number(m[2]) - 1) return month
  return new Intl.DateTimeFormat(tag, { month: 'short', timeZone: 'UTC' }).format(date)
}
