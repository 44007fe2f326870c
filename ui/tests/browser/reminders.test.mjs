// The reminders screen on demo books: each Remind button hands the messaging
// link its phone and prepared text (the link itself is answered here, it
// would leave the machine), marks the row for the day and keeps the mark
// when the screen comes back; the message language; a refused load.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startDemoDoor } from './accounts-door.mjs'
import { until } from './patience.mjs'

let door
before(async () => {
  door = await startDemoDoor('reminders')
})
after(async () => door?.stop())

// Answers hub_whatsapp without opening anything; returns the calls made.
async function messages(page) {
  const sent = []
  await page.route('**/ipc/hub_whatsapp', async (route) => {
    sent.push(JSON.parse(route.request().postData()))
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"value":null}' })
  })
  return sent
}
const money = (v) => {
  const [w, f] = v.split('.')
  return `${w.replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f')},${f}\u00a0DA`
}

test('a debt reminder sends the prepared text to the customer phone and marks the day', async () => {
  const { page, problems } = await door.openPage('fr')
  await door.loginAs(page, 'manager')
  const sent = await messages(page)
  await door.showScreen(page, 'reminders')
  const screen = page.locator('[data-testid="reminders"]')
  await screen.locator('[data-testid="remind-debts"]').waitFor()
  const books = await door.call(page, 'hub_reminders')
  assert.equal(await screen.locator('[data-testid="remind-debts"] tr').count(), books.debts.length)
  assert.equal(await screen.locator('[data-testid="remind-language"]').inputValue(), 'fr')

  const i = books.debts.findIndex((d) => d.phone)
  const d = books.debts[i]
  const row = screen.locator('[data-testid="remind-debts"] tr').nth(i)
  assert.equal(await row.locator('td >> nth=0').textContent(), d.name)
  assert.equal(await row.locator('td.num').textContent(), money(d.balance))
  const button = row.locator('[data-testid="remind-send"]')
  assert.equal(await button.textContent().then((s) => s.trim()), 'Relancer')
  await button.click()
  await row.locator('button.done').waitFor()
  assert.equal(await button.textContent().then((s) => s.trim()), 'Relancé aujourd’hui')
  assert.deepEqual(sent, [
    {
      phone: d.phone,
      text: `Bonjour ${d.name}, sauf erreur de notre part, votre compte chez nous présente un solde de ${money(d.balance)}. Merci de passer le régler à votre convenance. Cordialement.`,
    },
  ])

  // In Arabic, the same button sends again, with the Arabic text and money.
  await screen.locator('[data-testid="remind-language"]').selectOption('ar')
  await button.click()
  await until(() => sent.length === 2, 'two reminders sent', () => `${sent.length}`)
  assert.match(sent[1].text, /\u2069\u00a0د\.ج/)
  assert.ok(!sent[1].text.startsWith('Bonjour'))

  // The mark holds when the screen comes back the same day.
  await door.showScreen(page, 'vat')
  await door.showScreen(page, 'reminders')
  await screen.locator('[data-testid="remind-debts"]').waitFor()
  assert.equal(await screen.locator('[data-testid="remind-debts"] tr').nth(i).locator('[data-testid="remind-send"]').textContent().then((s) => s.trim()), 'Relancé aujourd’hui')

  // The cheques falling due or bounced, when the books hold any.
  if (books.cheques.length) {
    const c = books.cheques[0]
    const crow = screen.locator('[data-testid="remind-cheques"] tr').first()
    assert.match(await crow.textContent(), new RegExp(c.number))
    if (c.phone) {
      await crow.locator('[data-testid="remind-send"]').click()
      await crow.locator('button.done').waitFor()
      assert.equal(sent.at(-1).phone, c.phone)
      assert.match(sent.at(-1).text, new RegExp(`n° ${c.number} \\(${c.bank}\\)`))
    }
  }
  await door.shot(page, 'reminders-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a refresh after the session ended elsewhere is refused with its text', async () => {
  const { page } = await door.openPage('fr')
  await door.loginAs(page, 'owner')
  await door.showScreen(page, 'reminders')
  const screen = page.locator('[data-testid="reminders"]')
  await screen.locator('[data-testid="remind-debts"]').waitFor()
  await door.call(page, 'hub_logout')
  await screen.locator('[data-testid="remind-refresh"]').click()
  await screen.locator('[role="alert"]').waitFor()
  assert.equal(await screen.locator('[role="alert"]').textContent(), 'Connectez-vous d’abord')
  await page.close()
})

test('Arabic and English lay the reminders out in their words', async () => {
  for (const [lang, message] of [
    ['ar', 'ar'],
    ['en', 'fr'],
  ]) {
    const { page, problems } = await door.openPage(lang)
    await door.loginAs(page, 'owner')
    await door.showScreen(page, 'reminders')
    const screen = page.locator('[data-testid="reminders"]')
    await screen.locator('[data-testid="remind-debts"]').waitFor()
    assert.equal(await screen.locator('[data-testid="remind-language"]').inputValue(), message)
    await door.shot(page, `reminders-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})
