import { describe, expect, it } from 'vitest'

import { useCommandId } from '../../src/composables/useCommandId'
import { errorCode, inShell } from '../../src/hub/call'
import { loginFailureText, ownerFormProblem } from '../../src/frame/login'
import { SCREENS, menuShows, screenShows } from '../../src/frame/menu'

describe('menu by role', () => {
  const menu = (inShell: boolean, role?: 'owner' | 'manager' | 'cashier') =>
    SCREENS.filter((s) => menuShows(s, { inShell, role }))

  it.each([
    ['outside the shell', false, undefined, ['dashboard', 'counter']],
    ['a cashier', true, 'cashier', ['counter', 'orders', 'collections', 'deliveries', 'returnables']],
    ['no session yet', true, undefined, ['counter']],
  ] as const)('%s', (_, shell, role, screens) => {
    expect(menu(shell, role)).toEqual(screens)
  })

  it('shows a manager every entry but the settings, which are the owner\'s only', () => {
    expect(menu(true, 'manager')).toEqual(SCREENS.filter((s) => s !== 'settings'))
    expect(menu(true, 'owner')).toEqual([...SCREENS])
    expect(screenShows('settings', { inShell: true, role: 'manager' })).toBe(false)
    expect(screenShows('settings', { inShell: true, role: 'owner' })).toBe(true)
    expect(screenShows('staff', { inShell: false, role: undefined })).toBe(false)
    expect(screenShows('dashboard', { inShell: false, role: undefined })).toBe(true)
  })
})

describe('login failures', () => {
  it.each([
    ['wrong:3', 'Code PIN incorrect. Essais restants : 3'],
    ['locked:1790000000000', 'Trop d’essais : session bloquée jusqu’à 14:05'],
    ['pin', 'Le code PIN a 4 à 8 chiffres'],
    ['name', 'Le nom est obligatoire'],
    ['unknown', 'Personne inconnue sur ce poste'],
    ['not_allowed', 'Connexion impossible'],
    ['wrong:', 'Connexion impossible'],
    ['Sqlite("disk")', 'Connexion impossible'],
    ['disk_full', 'Le disque de cet ordinateur est plein : rien n’a été enregistré. Libérez de la place, puis réessayez'],
  ])('%s', (code, text) => {
    expect(loginFailureText('fr', code, () => '14:05')).toBe(text)
  })

  it.each([
    ['', '12', '', 'setup.name_rule'],
    ['Karim', '123', '123', 'setup.pin_rule'],
    ['Karim', '123456789', '123456789', 'setup.pin_rule'],
    ['Karim', '1234', '1243', 'setup.mismatch'],
    ['Karim', '١٢٣٤', '١٢٣٤', 'setup.pin_rule'],
    [' Karim ', '12345678', '12345678', undefined],
  ])('owner form %j %j %j', (name, pin, confirm, problem) => {
    expect(ownerFormProblem(name, pin, confirm)).toBe(problem)
  })
})

describe('command calls', () => {
  it('keeps one command id for retries and drops it after a success', async () => {
    let n = 0
    const id = useCommandId(async () => `id-${++n}`)
    expect([await id.get(), await id.get()]).toEqual(['id-1', 'id-1'])
    id.drop()
    expect(await id.get()).toBe('id-2')
  })

  it('reads the error code and whether commands reach a core', () => {
    expect([errorCode('login'), errorCode(new Error('bridge: malformed answer'))]).toEqual(['login', 'bridge: malformed answer'])
    expect(inShell({ webkit: { messageHandlers: { korvane: {} } } })).toBe(true)
    expect(inShell({ location: { hash: '#token=abc' } })).toBe(true)
    expect(inShell({ location: { hash: '' }, sessionStorage: { getItem: () => null } })).toBe(false)
  })
})
