import { describe, expect, it } from 'vitest'

import { algiersDay, chequeMark, chequeText, debtMark, debtText, readMarks, writeMarks } from '../../../src/screens/reminders/reminders'

function memoryStore(init: Record<string, string> = {}) {
  const data = { ...init }
  return { data, getItem: (k: string) => data[k] ?? null, setItem: (k: string, v: string) => void (data[k] = v) }
}

describe('reminder texts', () => {
  const cheque = { name: 'Amine', number: '0012345', bank: 'BNA', due: '2026-10-23', amount: '25000.00', kind: 'due', traite: false }

  it.each([
    [{ ...cheque }, 'fr', 'Bonjour Amine, pour rappel, votre chèque n° 0012345 (BNA) de 25\u202f000,00\u00a0DA arrive à échéance le 23/10/2026.'],
    [{ ...cheque, traite: true }, 'fr', 'Bonjour Amine, pour rappel, votre traite n° 0012345 (BNA) de 25\u202f000,00\u00a0DA arrive à échéance le 23/10/2026.'],
    [{ ...cheque, kind: 'bounced' }, 'fr', 'Bonjour Amine, votre chèque n° 0012345 (BNA) de 25\u202f000,00\u00a0DA nous est revenu impayé.'],
    [{ ...cheque, kind: 'bounced', traite: true }, 'fr', 'Bonjour Amine, votre traite n° 0012345 (BNA) de 25\u202f000,00\u00a0DA nous est revenue impayée.'],
  ] as const)('picks the message by kind and instrument (%#)', (c, lang, start) => {
    expect(chequeText(c, lang)).toMatch(new RegExp(`^${start.replace(/[().]/g, '\\$&')}`))
  })

  it('writes an unknown due as empty and keeps no placeholder of a given value', () => {
    const text = chequeText({ ...cheque, due: null }, 'fr')
    expect(text).toContain('arrive à échéance le .')
    expect(text).not.toMatch(/\{[a-z]+\}/)
  })

  it('formats the amount in the message language, whatever the interface', () => {
    expect(debtText({ name: 'أمين', balance: '1500.00' }, 'ar')).toContain('\u20661\u202f500,00\u2069\u00a0د.ج')
    expect(debtText({ name: 'Amine', balance: '1500.00' }, 'fr')).toBe(
      'Bonjour Amine, sauf erreur de notre part, votre compte chez nous présente un solde de 1\u202f500,00\u00a0DA. Merci de passer le régler à votre convenance. Cordialement.',
    )
  })
})

describe('reminded marks', () => {
  it('keys marks by customer, and cheques by customer and number', () => {
    expect(debtMark({ customer: 'c1' })).toBe('debt:c1')
    expect(chequeMark({ customer: 'c1', number: '77' })).toBe('cheque:c1:77')
  })

  it('keeps a day under its own key, so another day reads none', () => {
    const store = memoryStore()
    writeMarks(store, '2026-10-21', { 'debt:c1': true })
    expect(store.data['korva-reminded-2026-10-21']).toBe('{"debt:c1":true}')
    expect(readMarks(store, '2026-10-21')).toEqual({ 'debt:c1': true })
    expect(readMarks(store, '2026-10-22')).toEqual({})
  })

  it.each(['not json', '[1,2]', 'null', '"x"'])('reads unreadable marks %j as none', (stored) => {
    expect(readMarks(memoryStore({ 'korva-reminded-2026-10-21': stored }), '2026-10-21')).toEqual({})
  })

  it('ignores a storage that fails', () => {
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('denied') } }
    expect(readMarks(broken, '2026-10-21')).toEqual({})
    expect(() => writeMarks(broken, '2026-10-21', { 'debt:c1': true })).not.toThrow()
  })

  it.each([
    ['2026-10-21T22:59:00Z', '2026-10-21'],
    ['2026-10-21T23:00:00Z', '2026-10-22'],
  ])('today at %s is %s in Algiers', (instant, day) => {
    expect(algiersDay(new Date(instant))).toBe(day)
  })
})
