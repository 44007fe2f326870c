import { describe, expect, it } from 'vitest'

import type { CompanyDto } from '../../src/hub/company'
import type { StatementLineDto } from '../../src/hub/partners'
import type { InvoiceDto } from '../../src/hub/sales'
import { A4_CSS, A4_PAGE, entryReference, invoiceView, partyBlock, paymentLabel, statementView, INVOICE_WORDS } from '../../src/print/a4'
import { formatRate } from '../../src/i18n/format'

const NB = '\u00a0'
const NN = '\u202f'

const company: CompanyDto = {
  name: 'Distribution Sétif', address: 'Zone industrielle, Sétif', phone: '036 00 00 00',
  nif: '000123', nis: ' ', rc: '19/00-123', ai: '19015', footer: 'Merci de votre visite',
}

function invoice(over: Partial<InvoiceDto> = {}): InvoiceDto {
  return {
    seller: company,
    buyer: null,
    sale: {
      lines: [{ name_fr: 'Eau minérale 1,5 L', name_ar: 'مياه معدنية', level: 'pack', count: '2', unit: '240.00', net: '480.00' }],
      free: [{ name_fr: 'Eau minérale 1,5 L', name_ar: 'مياه معدنية', level: 'bottle', count: '1' }],
      net: '480.00', tax: '91.20', total: '571.20',
      payments: [{ method: 'cash', amount: '571.20', reference: null }],
    },
    taxes: [{ code: 'N', bps: 1900, base: '480.00', tax: '91.20' }],
    ...over,
  }
}

describe('party block', () => {
  it('keeps the address, the phone with its word and the identifiers that are not blank', () => {
    expect(partyBlock(company, 'Tél.')).toEqual({
      name: 'Distribution Sétif',
      phone: '036 00 00 00',
      lines: ['Zone industrielle, Sétif', 'Tél. 036 00 00 00'],
      ids: [['NIF', '000123'], ['RC', '19/00-123'], ['AI', '19015']],
    })
    expect(partyBlock({ ...company, address: '  ', phone: '' }, 'Tél.').lines).toEqual([])
  })
})

describe('invoice view', () => {
  it.each([
    [1900, 'fr', '19 %'],
    [1400, 'ar', '14 %'],
    [1250, 'fr', '12,50 %'],
    [1250, 'en', '12.50 %'],
    [950, 'ar', '9,50 %'],
    [905, 'fr', '9,05 %'],
    [0, 'fr', '0 %'],
    [-5, 'en', '-0.05 %'],
  ] as const)('a rate of %i bps in %s reads %s', (bps, lang, text) => expect(formatRate(bps, lang)).toBe(text))

  it.each([
    ['card', '00123', 'Carte 00123'],
    ['card', null, 'Carte'],
    ['card', '  ', 'Carte'],
    ['cheque', '0012345', 'Chèque 0012345'],
    ['baridimob', null, 'BaridiMob'],
    ['cib', 'x', 'CIB'],
    ['edahabia', null, 'Edahabia'],
    ['on_account', null, 'Sur compte'],
    ['transfer', null, 'Virement'],
    ['xyz', null, 'xyz'],
  ])('a payment by %s (%s) is labelled %s', (method, ref, label) =>
    expect(paymentLabel(method, ref, INVOICE_WORDS.fr)).toBe(label),
  )

  it('lays out a walk-in sale in French: rows, free units, totals per rate, payments', () => {
    const v = invoiceView(invoice({ taxes: [{ code: 'A', bps: 1900, base: '1', tax: '91.20' }, { code: 'B', bps: 950, base: '1', tax: '0.00' }] }), 'DFA-1', '21/10/2026', 'fr')
    expect(v.rtl).toBe(false)
    expect(v.buyer).toBeUndefined()
    expect(v.words.walk_in).toBe('Client de passage')
    expect(v.rows).toEqual([
      { item: 'Eau minérale 1,5 L', qty: '2 Pack', unit: `240,00${NB}DA`, amount: `480,00${NB}DA` },
      { item: 'Eau minérale 1,5 L', qty: '1 Bouteille', unit: '', amount: 'Gratuit (UG)' },
    ])
    expect(v.totals).toEqual([
      ['Total HT', `480,00${NB}DA`, false],
      ['TVA 19 %', `91,20${NB}DA`, false],
      ['TVA 9,50 %', `0,00${NB}DA`, false],
      ['Total TTC', `571,20${NB}DA`, true],
    ])
    expect(v.payments).toEqual([['Espèces', `571,20${NB}DA`]])
    expect(v.footer).toBe('Merci de votre visite')
    expect(v.seller.ids.map(([k]) => k)).toEqual(['NIF', 'RC', 'AI'])
  })

  it.each([
    ['1.5', 'kg', 'fr', `1,5 kg`],
    ['1.5', 'kg', 'ar', `1,5 كغ`],
    ['1250', 'piece', 'en', `1${NN}250 Piece`],
    ['10', 'fût', 'fr', '10 fût'],
  ])('prints %s %s in %s as %s', (count, level, lang, qty) => {
    const sale = { ...invoice().sale, lines: [{ ...invoice().sale.lines[0], count, level }], free: undefined }
    expect(invoiceView(invoice({ sale }), 'DFA-1', '21/10/2026', lang as 'fr').rows[0].qty).toBe(qty)
  })

  it('speaks Arabic right to left with Arabic names and the isolated money; other languages fall back to French words', () => {
    const buyer = { name: 'Épicerie Amine', address: '', phone: '0550 12 34 56', nif: '', nis: '', rc: '', ai: '' }
    const ar = invoiceView(invoice({ buyer, sale: { ...invoice().sale, free: undefined } }), 'DFA-1', '21/10/2026', 'ar')
    expect(ar.rtl).toBe(true)
    expect(ar.words.title).toBe('فاتورة')
    expect(ar.rows).toEqual([{ item: 'مياه معدنية', qty: '2 رزمة', unit: `\u2066240,00\u2069${NB}د.ج`, amount: `\u2066480,00\u2069${NB}د.ج` }])
    expect(ar.buyer?.lines).toEqual(['الهاتف 0550 12 34 56'])
    expect(ar.payments[0][0]).toBe('نقداً')
    const en = invoiceView(invoice(), 'DFA-1', '21/10/2026', 'en')
    expect(en.totals.at(-1)).toEqual(['Total incl. tax', `571.20${NB}DA`, true])
    expect(en.rows[1].amount).toBe('Free (UG)')
  })
})

describe('statement view', () => {
  const partner = { kind: 'customer' as const, name: 'Épicerie Amine', address: 'Rue 1', phone: '', nif: '', nis: '', rc: '', ai: '', balance: '1500.00' }
  const row = (balance: string, over: Partial<StatementLineDto> = {}): StatementLineDto => ({
    date: '2026-10-20', reference: 'DFA-7', debit: '2500.00', credit: '0.00', balance, method: null, ...over,
  })
  const names = (m: string) => ({ cash: 'Espèces', credit_note: 'Avoir' })[m] ?? m

  it.each([
    ['-2500.00', 'Avoir en votre faveur', `2${NN}500,00${NB}DA`],
    ['0.00', 'Solde dû', `0,00${NB}DA`],
    [' 1200.50 ', 'Solde dû', `1${NN}200,50${NB}DA`],
  ])('a last balance of %s closes with %s', (balance, word, amount) => {
    expect(statementView(company, partner, [row('10.00'), row(balance)], names, '2026-10-21', 'fr').closing).toEqual([word, amount])
  })

  it('without rows closes on the partner balance; a supplier is named so', () => {
    const v = statementView(company, { ...partner, kind: 'supplier', balance: '-30.00' }, [], names, '2026-10-21', 'fr')
    expect(v.closing).toEqual(['Avoir en votre faveur', `30,00${NB}DA`])
    expect(v.holderWord).toBe('Fournisseur')
    expect(v.on).toBe('21/10/2026')
  })

  it('writes rows with dates, reference and method, and leaves zero sides empty', () => {
    const v = statementView(company, partner, [row('2500.00'), row('0.00', { reference: 'RC-2', debit: '0.00', credit: '2500.00', method: 'cash' })], names, '2026-10-21', 'fr')
    expect(v.rows).toEqual([
      { date: '20/10/2026', reference: 'DFA-7', debit: `2${NN}500,00${NB}DA`, credit: '', balance: `2${NN}500,00${NB}DA` },
      { date: '20/10/2026', reference: 'RC-2 · Espèces', debit: '', credit: `2${NN}500,00${NB}DA`, balance: `0,00${NB}DA` },
    ])
    expect(statementView(company, partner, [], names, '2026-10-21', 'ar').words.title).toBe('كشف حساب')
  })

  const receipt = '01a28736-5bdc-7f2d-8d2d-0dbb01010eff'
  const cheques = (id: string) => (id === receipt ? '0048213 · BNA Sétif' : '')
  it.each([
    ['DFA-7', null, 'DFA-7'],
    ['DFA-7', 'credit_note', 'DFA-7 · Avoir'],
    ['01a28736-5bdc-7f2d-8d2d-0dbb01010eaa', 'cash', 'Espèces'],
    [receipt, 'cheque', 'cheque 0048213 · BNA Sétif'],
    ['01a28736-5bdc-7f2d-8d2d-0dbb01010eee', 'cheque', 'cheque'],
    ['', 'opening', 'opening'],
  ])('a row referenced %s by %s reads %s, never the record id', (reference, method, text) => {
    expect(entryReference({ reference, method }, names, cheques)).toBe(text)
  })

  it('prints a payment by its method and cheque, not its record id', () => {
    const rows = [row('0.00', { reference: receipt, debit: '0.00', credit: '2500.00', method: 'cash' })]
    expect(statementView(company, partner, rows, names, '2026-10-21', 'fr', cheques).rows[0].reference).toBe('Espèces 0048213 · BNA Sétif')
    expect(statementView(company, partner, rows, names, '2026-10-21', 'fr').rows[0].reference).toBe('Espèces')
  })
})

it('the print style sheet holds the A4 page and the document classes', () => {
  const rules = A4_CSS.split('\n')
  expect(rules).toHaveLength(25)
  expect(rules[0]).toBe('@page { size: A4; margin: 16mm 18mm; }')
  // No row nor the totals block is cut by a page's edge; the window is told the same sheet.
  expect(rules).toContain('.a4 table.totals { width: auto; margin-inline-start: auto; break-inside: avoid; }')
  expect(rules).toContain('.a4 tr { break-inside: avoid; }')
  // Each printed row a table of its own, the last one kept with the totals (pages.ts).
  expect(rules).toContain('.a4 table.rows tr { display: table; width: 100%; table-layout: fixed; border-collapse: separate; border-spacing: 0; }')
  expect(rules).toContain('.a4 .keep { break-inside: avoid; }')
  expect(A4_PAGE).toEqual({ size: [210, 297], margins: [16, 18, 16, 18] })
})

