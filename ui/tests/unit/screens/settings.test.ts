import { describe, expect, it } from 'vitest'

import type { JournalCloudDto } from '../../../src/hub/settings'
import { errorText, fillTemplate, translate, type Language } from '../../../src/i18n/locale'
import { cloudVerdict } from '../../../src/screens/settings/settings'

const LANGUAGES: Language[] = ['fr', 'ar', 'en']

// The codes each section shows under its own family, as its commands answer them.
const REFUSALS = {
  accountant: ['login', 'not_allowed', 'no_cloud', 'offline', 'unauthorized', 'not_found', 'too_many_codes', 'cloud', 'accountant'],
  online: ['login', 'not_allowed', 'no_cloud', 'offline', 'unauthorized', 'not_found', 'too_many_codes', 'cloud', 'customer', 'retailer'],
  journal: ['login', 'not_allowed', 'cloud', 'failed', 'no_cloud', 'offline', 'unauthorized', 'not_found', 'too_many_codes'],
}

describe('settings: the cloud sections in words', () => {
  it.each(Object.entries(REFUSALS).flatMap(([family, codes]) => codes.map((code) => [family, code])))(
    '%s refuses %s with a sentence in every language',
    (family, code) => {
      const texts = LANGUAGES.map((lang) => errorText(lang, `${family}.${code}`))
      for (const text of texts) expect(text).not.toBe(`${family}.${code}`)
      expect(new Set(texts).size).toBe(3)
    },
  )

  it('says the relay errors of the accountant list as the owner reads them', () => {
    expect(errorText('fr', 'accountant.cloud')).toBe('Le serveur n’a pas répondu comme prévu : réessayez')
    expect(errorText('en', 'accountant.unauthorized')).toBe('This computer is no longer recognised by the server')
    expect(errorText('ar', 'accountant.not_found')).toBe('لم يعد لهذا المحاسب حق الدخول أصلًا')
  })
})

describe('settings: the journal against the cloud', () => {
  const cloud = (over: Partial<JournalCloudDto>): JournalCloudDto => ({
    points: 20000,
    latest: 20000,
    agrees: true,
    rewritten: [],
    removed: [],
    last_line: 20000,
    complete: true,
    none_kept: false,
    ...over,
  })
  it.each<[string, Partial<JournalCloudDto>, string]>([
    ['every point read, up to the last line', {}, 'agrees'],
    ['every point read, lines not sent yet', { latest: 19998 }, 'agrees_through'],
    ['200 pages read of more', { complete: false, agrees: false, last_line: 20501 }, 'partial'],
    ['a point rewritten', { rewritten: [20001], agrees: false }, 'differs'],
    ['points past the last line', { removed: [20101], latest: 20101, agrees: false }, 'differs'],
    ['a point rewritten in a walk cut short', { rewritten: [5], complete: false, agrees: false }, 'differs'],
    ['no point, none sent', { points: 0, latest: null }, 'empty'],
    ['no point, some sent', { points: 0, latest: null, none_kept: true, agrees: false }, 'none_kept'],
  ])('%s', (_, over, verdict) => expect(cloudVerdict(cloud(over))).toBe(verdict))

  it.each(LANGUAGES)('says how far a comparison went in %s', (lang) => {
    for (const key of ['journal.cloud_partial', 'journal.cloud_through']) {
      const text = fillTemplate(translate(lang, key), { latest: 20000, last: 20501 })
      expect(text).toContain('20000')
      expect(text).toContain('20501')
      expect(text).not.toContain('{')
    }
    expect(translate(lang, 'journal.cloud_partial')).not.toContain(translate(lang, 'journal.cloud_agrees'))
  })
})
