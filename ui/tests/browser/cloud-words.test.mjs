// What the relay answers, said in words in the three languages, never as a
// code or a dictionary key: the accountant section's refusals (a relay that
// fails, then refuses the token, then no longer knows the accountant), a
// captured document's issue the screen has no words for and a photo that is
// no image, and the journal check that could not compare up to the books'
// last line.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startFakeRelay } from '../../../tests/relay/fake/fake_relay.mjs'
import { openPage, openScreen, ownerAtWork, shot, speak, startDoor, stubCommands } from './field-support.mjs'

let relay, door
before(async () => {
  relay = await startFakeRelay()
  door = await startDoor({ relay })
})
after(async () => {
  await door?.stop()
  relay?.stop()
})

const ID = (n) => `01890a5d-ac96-774b-bcce-${String(n).padStart(12, '0')}`
// A code or a key, as the page must never show one.
const RAW = /^[a-z_]+(\.[a-z0-9_]+)*$/

test('the accountant section says the relay refusals in words, in fr, ar and en', async () => {
  const { page, problems } = await openPage(door)
  await ownerAtWork(page)
  const alert = page.locator('[data-testid="accountant-error"]')
  const shown = async () => {
    await alert.waitFor()
    const text = (await alert.textContent()).trim()
    assert.doesNotMatch(text, RAW)
    return text
  }

  await relay.addSwitch({ match: '/v1/accountants', method: 'GET', times: 1, status: 500 })
  await openScreen(page, 'settings')
  assert.equal(await shown(), 'Le serveur n’a pas répondu comme prévu : réessayez')

  await relay.addSwitch({ match: '/v1/accountants', method: 'GET', times: 1, status: 401 })
  await speak(page, 'ar')
  await openScreen(page, 'settings')
  assert.equal(await shown(), 'لم يعد الخادم يتعرف على هذا الجهاز')

  // An accountant the relay no longer knows when its access is taken back.
  await relay.seed({ accountants: [{ id: ID(7), name: 'Cabinet Saïdi' }] })
  await relay.addSwitch({ match: `/v1/accountants/${ID(7)}/unlink`, times: 1, status: 404 })
  await speak(page, 'en')
  await openScreen(page, 'settings')
  await page.locator('[data-testid="accountant"] li button').click()
  assert.equal(await shown(), 'This accountant no longer has access')
  await relay.clearSwitches()
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a captured document: an issue without words and a photo that is no image, in fr, ar and en', async () => {
  const { page, problems } = await openPage(door)
  await relay.setPhoto(ID(30), 'image/jpeg', 'not a photo')
  await relay.seed({
    captures: [{
      id: ID(30), type: 'supplier_invoice', status: 'needs_review', received_at: '2026-01-05T10:00:00Z',
      result: { supplier_name: 'Sarl Atlas', number: 'F-118', date: '2026-01-04', net: '1000.00', vat: '190.00', total: '1190.00' },
      issues: null, foreign_currency: false,
      verdict: { status: 'needs_review', issues: [{ code: 'duplicate' }, { code: 'total' }] },
    }],
  })
  const expected = {
    fr: ['Remarque du serveur à vérifier : duplicate', 'HT + TVA (+ timbre) ne fait pas le total : vérifiez les montants'],
    ar: ['ملاحظة من الخادم يجب التحقق منها: duplicate', 'المبلغ دون رسوم + الرسم (+ الطابع) لا يساوي المجموع: راجع المبالغ'],
    en: ['A remark from the server to check: duplicate', 'Net + VAT (+ stamp) does not make the total: check the amounts'],
  }
  const unreadable = {
    fr: 'La photo ne peut pas être lue : demandez au téléphone de la reprendre',
    ar: 'تعذّرت قراءة الصورة: اطلب من الهاتف إعادة التقاطها',
    en: 'The photo cannot be read: ask the phone to take it again',
  }
  for (const lang of ['fr', 'ar', 'en']) {
    await speak(page, lang)
    await openScreen(page, 'entry')
    await page.click(`[data-capture="${ID(30)}"]`)
    const photo = page.locator('[data-testid="photo-unreadable"]')
    await photo.waitFor()
    assert.equal((await photo.textContent()).trim(), unreadable[lang])
    assert.equal(await page.locator('[data-testid="photo"]').count(), 0, 'no broken image')

    await page.locator('[data-testid="entry-form"] button[type="submit"]').click()
    const issues = page.locator('[data-testid="issues"] li')
    await issues.first().waitFor()
    assert.deepEqual((await issues.allTextContents()).map((t) => t.trim()), expected[lang])
    await shot(page, `entry-words-${lang}`)
  }
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a journal check that could not compare up to the last line says how far it went, in fr, ar and en', async () => {
  const { page, problems } = await openPage(door)
  const report = (cloud) => ({
    lines: 20503, head: 'a'.repeat(64), intact: true, broken_at: null, altered: [], missing: [], guarded: true,
    cloud: { points: 20000, latest: 20000, agrees: false, rewritten: [], removed: [], last_line: 20501, complete: false, none_kept: false, ...cloud },
    cloud_problem: null,
  })
  let answer = report({})
  await stubCommands(page, { hub_integrity: () => answer })
  const agrees = { fr: 'Conforme aux points gardés dans le cloud', ar: 'مطابق للنقاط المحفوظة في السحابة', en: 'Matches the points kept in the cloud' }
  for (const lang of ['fr', 'ar', 'en']) {
    await speak(page, lang)
    await openScreen(page, 'settings')
    answer = report({})
    await page.click('[data-testid="verify"]')
    const partial = page.locator('[data-testid="cloud-partial"]')
    await partial.waitFor()
    const text = await partial.textContent()
    assert.match(text, /20000/)
    assert.match(text, /20501/)
    assert.ok(!text.includes(agrees[lang]), `${lang}: ${text}`)
    assert.equal(await page.locator('[data-testid="cloud-agrees"]').count(), 0)
    await shot(page, `journal-partial-${lang}`)

    // A relay that answers none of the points it was sent.
    answer = report({ points: 0, latest: null, complete: true, none_kept: true })
    await page.click('[data-testid="verify"]')
    const none = page.locator('[data-testid="cloud-none-kept"]')
    await none.waitFor()
    assert.doesNotMatch((await none.textContent()).trim(), RAW)
  }
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})
