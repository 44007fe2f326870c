// The command palette's list, built by the shell, and the badge's texts.
import type { IconName } from '../components/icons'
import type { Language } from '../i18n/locale'
import { LOCALES } from '../i18n/locale'
import { matchesQuery } from '../shared/search'
import { MENU_ICONS, type Screen } from './menu'

export interface PaletteCommand {
  id: string
  label: string
  group: string
  icon: IconName
  keys?: string
  run: () => void
}

export interface PaletteContext {
  menu: readonly Screen[] // the entries the user sees, in menu order
  t: (key: string) => string
  theme: 'light' | 'dark'
  savedOrder: boolean
  session: boolean
  drawerOpen: boolean
  saleInProgress: boolean
  language: Language
  go: (screen: Screen) => void
  help: () => void
  toggleTheme: () => void
  resetNav: () => void
  closeDrawer: () => void
  logout: () => void
  setLanguage: (lang: Language) => void
}

export function paletteCommands(c: PaletteContext): PaletteCommand[] {
  const go = c.t('palette.go')
  const actions = c.t('palette.actions')
  const list: PaletteCommand[] = c.menu.map((s) => ({
    id: `go-${s}`,
    label: c.t(`nav.${s}`),
    group: go,
    icon: MENU_ICONS[s],
    run: () => c.go(s),
  }))
  list.push({ id: 'help', label: c.t('help.title'), group: actions, icon: 'keyboard', keys: 'F1', run: c.help })
  list.push({
    id: 'theme',
    label: c.t(c.theme === 'dark' ? 'theme.light' : 'theme.dark'),
    group: actions,
    icon: c.theme === 'dark' ? 'sun' : 'moon',
    run: c.toggleTheme,
  })
  if (c.savedOrder) list.push({ id: 'nav-reset', label: c.t('nav.reset'), group: actions, icon: 'list', run: c.resetNav })
  if (c.session && c.drawerOpen) list.push({ id: 'drawer', label: c.t('drawer.close'), group: actions, icon: 'cash', run: c.closeDrawer })
  if (c.session) list.push({ id: 'logout', label: c.t('login.logout'), group: actions, icon: 'lock', run: c.logout })
  if (!c.saleInProgress) {
    const group = c.t('palette.language')
    for (const code of ['ar', 'fr', 'en'] as const) {
      if (code === c.language) continue
      const label = LOCALES.find((l) => l.code === code)!.label
      list.push({ id: `lang-${code}`, label, group, icon: 'globe', run: () => c.setLanguage(code) })
    }
  }
  return list
}

export const filterCommands = (list: readonly PaletteCommand[], query: string) =>
  list.filter((cmd) => matchesQuery(query, cmd.label, cmd.group))

export interface SyncStatus {
  state: string
  pending: number
  rejected: number
  last_ok_ms: number | null
  wait_until_ms?: number
}

// The badge's own words for its state: while the cloud asked to wait, until
// when; the state `unknown` has none.
export function syncLabel(s: SyncStatus, t: (key: string) => string, time: (ms: number) => string): string {
  if (s.state === 'unknown') return ''
  if (s.state === 'waiting' && s.wait_until_ms != null) return `${t('sync.waiting')} ${time(s.wait_until_ms)}`
  return t(`sync.${s.state}`)
}

// The states whose tooltip says where to mend them.
const SYNC_HINTS: Record<string, string> = {
  unauthorized: 'sync.unauthorized_hint',
  unfit_url: 'sync.unfit_url_hint',
  unfit_token: 'sync.unfit_token_hint',
}

// The badge's tooltip: the state, the last good send, in the offline state
// the reassurance that sales are kept here, and for a refused token or
// settings the cloud cannot be reached with where to mend them.
export function syncTooltip(s: SyncStatus, t: (key: string) => string, time: (ms: number) => string): string {
  const label = syncLabel(s, t, time)
  const parts = label ? [label] : []
  if (s.last_ok_ms != null) parts.push(`${t('sync.last_ok')} : ${time(s.last_ok_ms)}`)
  if (s.state === 'offline' || s.state === 'waiting') parts.push(t('sync.safe'))
  const hint = SYNC_HINTS[s.state]
  if (hint) parts.push(t(hint))
  return parts.join(' · ')
}

// The first whole character of a name: an emoji, or a letter with its marks.
export function initial(name: string): string {
  const Seg = (Intl as { Segmenter?: typeof Intl.Segmenter }).Segmenter
  if (Seg) {
    for (const { segment } of new Seg(undefined, { granularity: 'grapheme' }).segment(name)) return segment
    return ''
  }
  return Array.from(name)[0] ?? ''
}
