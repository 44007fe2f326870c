import { describe, expect, it } from 'vitest'

import { translate } from '../../../src/i18n/locale'
import { lockClock } from '../../../src/frame/login'
import { givableRoles, staffFormProblem, staffRefusal } from '../../../src/screens/staff/staff'

const fr = (key: string) => translate('fr', key)

describe('staff screen', () => {
  it.each([
    ['owner', ['manager', 'cashier']],
    ['manager', ['cashier']],
    ['cashier', []],
    [undefined, []],
  ])('%s may give %j', (role, roles) => expect(givableRoles(role)).toEqual(roles))

  const form = { name: 'Nadia', role: 'cashier' as const, pin: '2580', again: '2580', approver: '5371' }
  it.each([
    [{}, undefined],
    [{ name: '   ' }, 'staff.need_name'],
    [{ pin: '123', again: '123' }, 'staff.bad_pin'],
    [{ pin: '123456789', again: '123456789' }, 'staff.bad_pin'],
    [{ pin: '12a4', again: '12a4' }, 'staff.bad_pin'],
    [{ pin: '12345678', again: '12345678' }, undefined],
    [{ again: '2581' }, 'staff.pins_differ'],
    [{ name: ' ', pin: '1' }, 'staff.need_name'],
    [{ name: 'Owner\u200bAmina' }, 'staff.hidden_name'],
    [{ name: '\u202eanimA renwO' }, 'staff.hidden_name'],
    [{ name: 'Owner\u0007Amina' }, 'staff.hidden_name'],
    [{ name: 'Nadia\ufeff' }, 'staff.hidden_name'],
    [{ name: ' Nadia\tBenali ' }, undefined],
  ])('checks %j before asking the core', (over, problem) => expect(staffFormProblem({ ...form, ...over })).toBe(problem))

  it.each([
    ['wrong:2', 'Votre code PIN est incorrect. Essais restants : 2'],
    ['pin', 'Le code PIN doit avoir 4 à 8 chiffres'],
    ['name', 'Indiquez un nom (80 caractères au plus)'],
    ['not_allowed', 'Vous ne pouvez pas donner ce rôle'],
    ['login', 'Session fermée : reconnectez-vous'],
    ['unknown', 'Ajout impossible'],
    ['conflict', 'Ajout impossible'],
    ['disk_full', 'Le disque de cet ordinateur est plein : rien n’a été enregistré. Libérez de la place, puis réessayez'],
  ])('reads the refusal %j', (code, text) => expect(staffRefusal(code, 'fr', fr)).toBe(text))

  it('gives the end of a lock as a time of day, with its day when that is not today', () => {
    const now = new Date(2026, 11, 1, 8, 0).getTime()
    const tonight = new Date(2026, 11, 1, 23, 40).getTime()
    const tomorrow = new Date(2026, 11, 2, 5, 25).getTime()
    expect(lockClock('fr', tonight, now)).toBe('23:40')
    expect(lockClock('fr', tomorrow, now)).toBe('mer. 02/12 05:25')
    expect(lockClock('en', tomorrow, now)).toBe('Wed 02/12, 05:25')
    expect(lockClock('ar', tomorrow, now)).toBe('الأربعاء، 02\u200f/12، 05:25')
    const nextWeek = Date.now() + 7 * 86_400_000
    expect(staffRefusal(`locked:${nextWeek}`, 'fr', fr)).toMatch(/^Trop d’essais : session bloquée jusqu’à \S+ \d\d\/\d\d \d\d:\d\d$/)
  })
})
