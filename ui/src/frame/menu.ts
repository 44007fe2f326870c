// The screens, the menu's entries and who sees them.
import type { IconName } from '../components/icons'
import type { Role } from '../hub/staff'

export const SCREENS = [
  'dashboard', 'counter', 'history', 'orders', 'collections', 'deliveries', 'cheques', 'reminders', 'returnables',
  'vat', 'stock', 'promotions', 'variants', 'warehouses', 'expenses', 'purchases', 'partners', 'entry', 'phones',
  'staff', 'settings',
] as const
export type Screen = (typeof SCREENS)[number]

export const MENU_ICONS: Record<Screen, IconName> = {
  dashboard: 'home', counter: 'counter', history: 'history', orders: 'phones', collections: 'cash',
  deliveries: 'truck', cheques: 'cheque', reminders: 'credit', returnables: 'return', vat: 'entry', stock: 'stock',
  promotions: 'box', variants: 'stock', warehouses: 'box', expenses: 'cash', purchases: 'purchase',
  partners: 'partners', entry: 'entry', phones: 'phones', staff: 'staff', settings: 'settings',
}

const FOR_ALL_STAFF: readonly Screen[] = ['orders', 'collections', 'deliveries', 'returnables']

export interface Who {
  inShell: boolean
  role: Role | undefined // undefined: no session
}

// Outside the shell every user counts as an owner or a manager.
const manages = (w: Who) => !w.inShell || w.role === 'owner' || w.role === 'manager'

export function menuShows(screen: Screen, w: Who): boolean {
  if (screen === 'counter') return true
  // An entry never leads to a screen that would stay empty for this user.
  if (screen === 'settings') return screenShows(screen, w)
  if (FOR_ALL_STAFF.includes(screen) && w.inShell && w.role !== undefined) return true
  return manages(w) && (w.inShell || screen === 'dashboard')
}

// Whether the main area shows the screen when it is current.
export function screenShows(screen: Screen, w: Who): boolean {
  const session = w.role !== undefined
  switch (screen) {
    case 'counter':
      return true
    case 'dashboard':
      return manages(w)
    case 'staff':
      return manages(w) && w.inShell && session
    case 'partners':
    case 'orders':
    case 'collections':
    case 'deliveries':
    case 'returnables':
      return w.inShell && session
    case 'settings':
      return w.inShell && w.role === 'owner'
    default:
      return manages(w) && w.inShell
  }
}

export function pageTitle(screenLabel: string): string {
  return `Korvane — ${screenLabel}`
}
