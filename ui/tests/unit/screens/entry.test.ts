import { describe, expect, it } from 'vitest'

import { type Language } from '../../../src/i18n/locale'
import { imageType, issueText, typeText } from '../../../src/screens/entry/entry'

const LANGUAGES: Language[] = ['fr', 'ar', 'en']

describe('data entry: the relay in words', () => {
  it.each(LANGUAGES)('says an issue it has no words for, with its code, in %s', (lang) => {
    const text = issueText(lang, 'duplicate')
    expect(text).toContain('duplicate')
    expect(text).not.toContain('entry.issue')
    expect(text).not.toBe('duplicate')
  })

  it('words a known issue as before', () => {
    expect(issueText('fr', 'missing_number')).toBe('Numéro manquant')
    expect(issueText('en', 'duplicate')).toBe('A remark from the server to check: duplicate')
    expect(issueText('ar', 'duplicate')).toBe('ملاحظة من الخادم يجب التحقق منها: duplicate')
  })

  it.each(LANGUAGES)('names a document type it does not know in %s', (lang) => {
    expect(typeText(lang, 'receipt_roll')).toMatch(/\(receipt_roll\)$/)
    expect(typeText(lang, 'receipt_roll')).not.toContain('entry.type')
  })

  it.each([
    ['nothing', [], undefined],
    ['text under an image type', [...'hello'].map((c) => c.charCodeAt(0)), undefined],
    ['a PNG', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a], 'image/png'],
    ['a JPEG', [0xff, 0xd8, 0xff, 0xe0], 'image/jpeg'],
    ['a WebP', [...'RIFF\x24\x00\x00\x00WEBPVP8 '].map((c) => c.charCodeAt(0)), 'image/webp'],
    ['a RIFF that is no WebP', [...'RIFF\x24\x00\x00\x00WAVEfmt '].map((c) => c.charCodeAt(0)), undefined],
  ])('reads %s as %s', (_, bytes, type) => expect(imageType(Uint8Array.from(bytes))).toBe(type))
})
