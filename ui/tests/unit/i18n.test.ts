import { describe, expect, it } from 'vitest'

import { ar } from '../../src/i18n/ar'
import { en } from '../../src/i18n/en'
import {
  businessDay,
  formatAmount,
  formatDay,
  parseDay,
  formatMoney,
  formatQuantity,
  formatWeekday,
  parseAmount,
  parseQuantity,
  withDecimals,
} from '../../src/i18n/format'
import { fr } from '../../src/i18n/fr'
import {
  LOCALES,
  directionOf,
  errorText,
  fillTemplate,
  levelLabel,
  localeTag,
  problemText,
  readLanguage,
  translate,
} from '../../src/i18n/locale'

const NN = '\u202f'
const NB = '\u00a0'

describe('dictionaries', () => {
  const placeholders = (s: string) => (s.match(/\{[a-z_]+\}/g) ?? []).sort().join(' ')

  it.each([
    ['ar', ar],
    ['en', en],
  ] as const)('%s holds exactly the French keys, each with text and the same placeholders', (_, dict) => {
    expect(Object.keys(dict).sort()).toEqual(Object.keys(fr).sort())
    for (const [key, text] of Object.entries(dict)) {
      expect(text.trim(), key).not.toBe('')
      expect(placeholders(text), key).toBe(placeholders(fr[key as keyof typeof fr]))
    }
  })

  it('French holds every family key of the screens', () => {
    expect(Object.keys(fr)).toHaveLength(1362)
    expect(Object.keys(fr).filter((k) => k.startsWith('err.'))).toHaveLength(344)
    expect(Object.keys(fr).filter((k) => k.startsWith('problem.'))).toHaveLength(43)
    expect(Object.values(fr).every((t) => t.trim() !== '')).toBe(true)
  })

  it('names levels and the languages themselves', () => {
    expect([levelLabel('fr', 'can'), levelLabel('en', 'can'), levelLabel('ar', 'can')]).toEqual([
      'Bidon',
      'Jerrycan',
      'دلو',
    ])
    expect(levelLabel('fr', 'fût')).toBe('fût')
    expect(LOCALES.map((l) => [l.code, l.label, l.dir])).toEqual([
      ['ar', 'العربية', 'rtl'],
      ['fr', 'Français', 'ltr'],
      ['en', 'English', 'ltr'],
    ])
    expect([localeTag('ar'), localeTag('fr'), localeTag('en')]).toEqual(['ar-DZ-u-nu-latn', 'fr-DZ', 'en-GB'])
    expect(directionOf('ar')).toBe('rtl')
  })
})

describe('error keys', () => {
  it.each([
    // [language, code as a screen passes it, text shown]
    ['fr', 'vat.not_allowed', 'Réservé au gérant et au propriétaire'],
    ['fr', 'expense.not_allowed', 'Réservé au propriétaire et aux gérants'],
    ['fr', 'settings.not_allowed', 'Réservé au propriétaire'],
    ['fr', 'promo.login', 'Connectez-vous d’abord'],
    ['fr', 'login', 'Session fermée : reconnectez-vous'],
    ['fr', 'stale', 'stale'], // a bare code without a key shows itself
    ['fr', 'promo.clock', 'promo.clock'], // no second try with err.clock
    ['fr', 'promo.conflict', 'promo.conflict'], // err.conflict exists, but not in the family
    ['fr', 'wrong:3', 'wrong:3'],
    ['en', 'no_cash_session', 'The drawer is closed: open it before selling'],
    ['ar', 'session_open', 'هذا الصندوق مفتوح مسبقًا'],
    ['fr', 'toString', 'toString'], // names of the object's own prototype are not keys
    // a full disk reads alike under any screen's family
    ['fr', 'disk_full', 'Le disque de cet ordinateur est plein : rien n’a été enregistré. Libérez de la place, puis réessayez'],
    ['ar', 'account.disk_full', 'قرص هذا الحاسوب ممتلئ: لم يُسجَّل شيء. حرّر بعض المساحة ثم أعد المحاولة'],
    ['en', 'purchase.disk_full', 'This computer’s disk is full: nothing was recorded. Free some space, then try again'],
  ] as const)('%s %s', (lang, code, text) => {
    expect(errorText(lang, code)).toBe(text)
  })

  it('reads import problems the same way', () => {
    expect(problemText('fr', 'yesno')).toBe('oui ou non attendu')
    expect(problemText('en', 'nope')).toBe('nope')
  })

  // The problems a file as spreadsheets save it now meets, in each language;
  // a VAT class the books do not hold names the classes they do.
  it.each([
    ['fr', 'column', 'colonne inconnue : renommez-la comme dans le modèle, ou supprimez-la'],
    ['ar', 'column', 'عمود غير معروف: سمّه كما في النموذج أو احذفه'],
    ['en', 'column', 'unknown column: rename it as in the template, or delete it'],
    ['fr', 'scientific', 'code changé en nombre par Excel (6,13E+12) : formatez cette colonne en Texte et saisissez à nouveau les codes'],
    ['ar', 'scientific', 'حوّل Excel الرمز إلى عدد (6,13E+12): اجعل تنسيق هذا العمود «نص» وأعد كتابة الرموز'],
    ['en', 'scientific', 'code turned into a number by Excel (6.13E+12): format this column as Text and type the codes again'],
    ['fr', 'vatclass:std', 'classe de TVA inconnue de ces livres (pas un taux) ; classes possibles : std'],
    ['fr', 'vatclass:std,red', 'classe de TVA inconnue de ces livres (pas un taux) ; classes possibles : std, red'],
    ['ar', 'vatclass:std,red', 'فئة رسم لا تعرفها هذه الدفاتر (وليست نسبة)؛ الفئات الممكنة: std، red'],
    ['en', 'vatclass:std', 'VAT class these books do not know (not a rate); classes: std'],
    ['fr', 'levelcode', 'code de niveau invalide : lettres A–Z ou a–z sans accent, chiffres 0–9, « - » ou « _ », sans espace, 24 au plus'],
    ['ar', 'levelcode', 'رمز مستوى غير صالح: حروف A–Z أو a–z دون نبرات، أرقام 0–9، «-» أو «_»، دون فراغ، 24 على الأكثر'],
    ['en', 'levelcode', 'invalid level code: letters A–Z or a–z without accents, digits 0–9, "-" or "_", no spaces, 24 at most'],
    ['fr', 'nope:std', 'nope:std'], // a code with a value but no key shows as passed
  ] as const)('%s problem %s', (lang, code, text) => {
    expect(problemText(lang, code)).toBe(text)
  })

  it('translates, fills placeholders and falls back to the key', () => {
    expect(translate('en', 'nav.counter')).toBe('Counter sale')
    expect(translate('ar', 'no.such.key')).toBe('no.such.key')
    expect(fillTemplate(fr['share.owes'], { name: 'Karim', amount: '950,00 DA' })).toBe(
      'Bonjour Karim, au {date} votre solde chez nous est de 950,00 DA. Merci.',
    )
  })
})

describe('amounts and quantities', () => {
  it.each([
    // [text, language, shown]
    ['1234567.5', 'fr', `1${NN}234${NN}567,5`],
    ['1234567.5', 'ar', `1${NN}234${NN}567,5`],
    ['1234567.5', 'en', '1,234,567.5'],
    ['-1000', 'fr', `-1${NN}000`],
    ['-1000', 'en', '-1,000'],
    ['999', 'fr', '999'],
    ['0.050', 'fr', '0,050'],
    ['12a4', 'fr', '12a4'],
    ['', 'en', ''],
    ['1.', 'fr', '1.'],
    ['+5', 'en', '+5'],
  ] as const)('formatAmount(%s, %s)', (text, lang, shown) => {
    expect(formatAmount(text, lang)).toBe(shown)
  })

  it('formats money with the dinar in every language, isolated in Arabic', () => {
    expect(formatMoney('950.00', 'fr')).toBe(`950,00${NB}DA`)
    expect(formatMoney('1500.00', 'en')).toBe(`1,500.00${NB}DA`)
    expect(formatMoney('950.00', 'ar')).toBe(`\u2066950,00\u2069${NB}د.ج`)
    expect(formatMoney('-12345.5', 'ar')).toBe(`\u2066-12${NN}345,5\u2069${NB}د.ج`)
    expect(formatAmount('1234.5')).toBe(`1${NN}234,5`) // French when the language is left out
    expect(formatQuantity('2500.125')).toBe(`2${NN}500,125`)
  })

  it.each([
    // [text, exponent, written]
    ['20000', 2, '20000.00'],
    ['1000.5', 2, '1000.50'],
    ['1112.00', 2, '1112.00'],
    ['-3', 3, '-3.000'],
    ['7', 0, '7'],
    ['0.125', 2, '0.125'], // more decimals than the currency's: left for the reader to see
    ['12a', 2, '12a'],
  ] as const)('withDecimals(%s, %d)', (text, exponent, written) => {
    expect(withDecimals(text, exponent)).toBe(written)
  })

  it.each([
    // [typed, amount read, quantity read]
    ['1 234,50', '1234.50', undefined],
    [`1${NB}234,50`, '1234.50', undefined],
    [`1${NN}234,50`, '1234.50', undefined],
    ['1,234.50', undefined, undefined],
    ['-5', undefined, undefined],
    ['12.345', undefined, '12.345'],
    [' 0,125 ', undefined, '0.125'], // three decimals: a quantity, not an amount,
    ['0,1255', undefined, undefined],
    ['7', '7', '7'],
    ['', undefined, undefined],
    ['1e3', undefined, undefined],
    ['٣', undefined, undefined],
  ] as const)('reads %j', (typed, amount, quantity) => {
    expect(parseAmount(typed)).toBe(amount)
    expect(parseQuantity(typed)).toBe(quantity)
  })
})

describe('days', () => {
  it.each([
    ['2026-10-21', '21/10/2026'],
    ['2026-1-21', '2026-1-21'],
    ['21/10/2026', '21/10/2026'],
  ])('formatDay(%s)', (day, shown) => {
    expect(formatDay(day)).toBe(shown)
  })

  it.each([
    ['19/12/2026', '2026-12-19'],
    ['1/2/2027', '2027-02-01'],
    [' 05.03.26 ', '2026-03-05'],
    ['5-3-2026', '2026-03-05'],
    ['2026-12-19', '2026-12-19'],
    ['29/02/2028', '2028-02-29'],
    ['29/02/2027', undefined],
    ['31/04/2026', undefined],
    ['12/19/2026', undefined],
    ['19/12', undefined],
    ['19/12/202', undefined],
    ['', undefined],
  ])('parseDay(%j)', (typed, day) => {
    expect(parseDay(typed)).toBe(day)
  })

  it('names weekdays in each language, at noon UTC of the day', () => {
    // 2026-10-21 is a Wednesday.
    expect(formatWeekday('2026-10-21', 'fr')).toBe('mer.')
    expect(formatWeekday('2026-10-21', 'en')).toBe('Wed')
    expect(formatWeekday('2026-10-21', 'ar')).toBe('الأربعاء')
    expect(formatWeekday('2026-02-30', 'fr')).toBe('')
    expect(formatWeekday('soon', 'fr')).toBe('')
  })

  it('counts the business day at UTC+1', () => {
    expect(businessDay(Date.UTC(2026, 9, 21, 23, 30))).toBe('2026-10-22')
    expect(businessDay(Date.UTC(2026, 9, 21, 22, 59, 59, 999))).toBe('2026-10-21')
    expect(businessDay(Date.UTC(2026, 11, 31, 23, 0))).toBe('2027-01-01')
    expect(businessDay(Number.NaN)).toBe('')
  })

  // The same instants as the core's table: 23:00 UTC starts the next day,
  // and instants before 1970 count down to the day before (floor division).
  it.each([
    [0, '1970-01-01'],
    [23 * 3_600_000 - 1, '1970-01-01'],
    [23 * 3_600_000, '1970-01-02'],
    [-1, '1970-01-01'],
    [-3_600_000, '1970-01-01'],
    [-3_600_001, '1969-12-31'],
    [-86_400_000, '1969-12-31'],
    [-86_400_000 - 3_600_001, '1969-12-30'],
    [1_767_222_000_000, '2026-01-01'],
    [-62_135_596_800_000 - 3_600_000, '0001-01-01'],
  ])('the business day of %d is %s', (ms, day) => {
    expect(businessDay(ms)).toBe(day)
  })
})

describe('stored language', () => {
  const store = (value: string | null) => ({ getItem: () => value, setItem: () => {} })
  it.each([
    ['ar', 'ar'],
    ['en', 'en'],
    ['de', 'fr'],
    ['AR', 'fr'],
    [null, 'fr'],
  ] as const)('%s starts the interface in %s', (stored, lang) => {
    expect(readLanguage(store(stored))).toBe(lang)
  })

  it('a storage failure gives French', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {},
    }
    expect(readLanguage(broken)).toBe('fr')
  })
})
