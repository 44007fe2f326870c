// The expenses screen on demo books: an expense recorded from the form shows
// in the month and leaves the drawer; a refusal keeps the command id for the
// retry; another month comes back to the current one after a save; the
// current month is the business day's, at 00:30 on the first too.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startDemoDoor } from './accounts-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('expenses')
})
after(async () => door?.stop())

// The month of the business day (UTC+1), as the books date an expense.
const businessMonth = () => new Date(Date.now() + 3_600_000).toISOString().slice(0, 7)

// The month the screen shows ("YYYY-MM"), and another one chosen as a user
// does: the year typed, the month picked by its name.
const monthShown = (screen) => screen.locator('[data-testid="expense-month"]').getAttribute('data-month')
async function showMonth(screen, month) {
  const [year, number] = month.split('-')
  const field = screen.locator('[data-testid="expense-month"]')
  if ((await field.getAttribute('data-month')).slice(0, 4) !== year) await field.locator('[data-testid="expense-year"]').fill(year)
  await field.locator('[data-testid="expense-month-name"]').selectOption(String(Number(number)))
}

// The forms each posting request carried, in order.
function postings(page, command) {
  const forms = []
  page.on('request', (r) => {
    if (r.url().endsWith(`/ipc/${command}`)) forms.push(JSON.parse(r.postData()).form)
  })
  return forms
}

test('a cash expense shows in the month, its total, and leaves the drawer', async () => {
  const { page, problems } = await door.openPage('fr')
  await door.loginAs(page, 'manager')
  await door.showScreen(page, 'expenses')
  const screen = page.locator('[data-testid="expenses"]')
  await screen.locator('[data-testid="expense-totals"], [data-testid="expense-none"]').first().waitFor()
  assert.equal(await monthShown(screen), businessMonth())
  const before = await door.call(page, 'hub_expenses', { month: businessMonth() })
  const drawer = await door.call(page, 'hub_drawer')

  await screen.locator('[data-testid="expense-category"]').selectOption('rent')
  await screen.locator('[data-testid="expense-label"]').fill('Loyer du dépôt')
  await screen.locator('[data-testid="expense-amount"]').fill('4500.50')
  assert.equal(await screen.locator('[data-testid="expense-form"] .note').first().textContent(), 'Payée aujourd’hui en espèces, sortie de cette caisse.')
  await screen.locator('[data-testid="expense-save"]').click()
  await screen.locator('[role="status"]').waitFor()
  assert.equal(await screen.locator('[role="status"]').textContent(), 'Dépense enregistrée.')
  assert.equal(await screen.locator('[data-testid="expense-label"]').inputValue(), '', 'the form starts afresh')
  assert.equal(await screen.locator('[data-testid="expense-category"]').inputValue(), 'fuel')

  const after = await door.call(page, 'hub_expenses', { month: businessMonth() })
  assert.equal(after.length, before.length + 1)
  const rent = after.find((e) => e.label === 'Loyer du dépôt')
  assert.deepEqual([rent.category, rent.amount, rent.method, rent.from_drawer], ['rent', '4500.50', 'cash', true])
  // The month is asked again after the saved notice shows.
  const row = screen.locator('[data-testid="expense-rows"] tbody tr', { hasText: 'Loyer du dépôt' })
  await row.waitFor()
  const day = rent.date.split('-').reverse().join('/')
  assert.deepEqual(await row.locator('td').allTextContents(), [day, 'Loyer', 'Loyer du dépôt', 'Espèces · de la caisse', '4\u202f500,50\u00a0DA'])
  const totals = await screen.locator('[data-testid="expense-totals"]').textContent()
  assert.match(totals, /Loyer4\u202f500,50\u00a0DA/)
  const expected = (a, b) => (Math.round(Number(a) * 100) - Math.round(Number(b) * 100)) / 100
  const now = await door.call(page, 'hub_drawer')
  assert.equal(expected(drawer.expected, now.expected), 4500.5, 'the cash left the open drawer')
  await door.shot(page, 'expenses-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a cheque without its details is refused, and the retry carries the same command id', async () => {
  const { page } = await door.openPage('fr')
  await door.loginAs(page, 'owner')
  const forms = postings(page, 'hub_record_expense')
  await door.showScreen(page, 'expenses')
  const screen = page.locator('[data-testid="expenses"]')
  // Another month first: the save brings the view back to the current one.
  await showMonth(screen, '2020-01')
  await screen.locator('[data-testid="expense-none"]').waitFor()
  assert.equal(await screen.locator('[data-testid="expense-none"]').textContent(), 'Aucune dépense ce mois.')

  await screen.locator('[data-testid="expense-label"]').fill('Pneus')
  await screen.locator('[data-testid="expense-amount"]').fill('12000')
  await screen.locator('[data-testid="expense-method"]').selectOption('cheque')
  assert.equal(await screen.locator('label:has([data-testid="expense-reference"])').textContent().then((s) => s.trim()), 'N° de chèque')
  await screen.locator('[data-testid="expense-due"]').fill(new Date().toISOString().slice(0, 10))
  await screen.locator('[data-testid="expense-save"]').click()
  await screen.locator('[role="alert"]').waitFor()
  assert.equal(await screen.locator('[role="alert"]').textContent(), 'Numéro, banque ou référence manquant')

  await screen.locator('[data-testid="expense-reference"]').fill('0012001')
  await screen.locator('[data-testid="expense-bank"]').fill('BNA Sétif')
  await screen.locator('[data-testid="expense-save"]').click()
  await screen.locator('[role="status"]').waitFor()
  assert.equal(await monthShown(screen), businessMonth())
  await screen.locator('[data-testid="expense-rows"] tbody tr', { hasText: 'Pneus' }).waitFor()
  assert.match(await screen.locator('[data-testid="expense-rows"] tbody tr', { hasText: 'Pneus' }).textContent(), /Chèque · 0012001/)

  // The next expense gets a new id.
  await screen.locator('[data-testid="expense-label"]').fill('Vidange')
  await screen.locator('[data-testid="expense-amount"]').fill('100')
  await screen.locator('[data-testid="expense-method"]').selectOption('transfer')
  await screen.locator('[data-testid="expense-reference"]').fill('VIR-7')
  await screen.locator('[data-testid="expense-save"]').click()
  await screen.locator('[data-testid="expense-rows"] tbody tr', { hasText: 'Vidange' }).waitFor()
  assert.equal(forms.length, 3)
  assert.equal(forms[0].command, forms[1].command)
  assert.notEqual(forms[2].command, forms[1].command)
  assert.deepEqual(Object.keys(forms[0]), ['command', 'category', 'label', 'amount', 'method', 'reference', 'bank', 'due'])
  await page.close()
})

test('Arabic and English show the month in their words and money', async () => {
  for (const [lang, title, money] of [
    ['ar', 'المصروفات', /\u2069\u00a0د\.ج$/],
    ['en', 'Expenses', /^[\d,]+\.\d\d\u00a0DA$/],
  ]) {
    const { page, problems } = await door.openPage(lang)
    await door.loginAs(page, 'owner')
    await door.showScreen(page, 'expenses')
    const screen = page.locator('[data-testid="expenses"]')
    await screen.locator('[data-testid="expense-totals"]').waitFor()
    assert.equal(await screen.locator('h1').textContent(), title)
    assert.match(await screen.locator('[data-testid="expense-rows"] tbody tr >> nth=0').locator('td >> nth=4').textContent(), money)
    await door.shot(page, `expenses-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('at 00:30 in Algiers on the first of a month, the screen opens on the new month and comes back to it after a save', async () => {
  const { page, problems } = await door.openPage('fr')
  // 23:30 UTC on 31 October is 00:30 on 1 November in Algiers: still October in UTC.
  await page.clock.setFixedTime(new Date('2026-10-31T23:30:00Z'))
  await door.loginAs(page, 'manager')
  const asked = []
  page.on('request', (r) => r.url().endsWith('/ipc/hub_expenses') && asked.push(JSON.parse(r.postData()).month))
  await door.showScreen(page, 'expenses')
  const screen = page.locator('[data-testid="expenses"]')
  await screen.locator('[data-testid="expense-totals"], [data-testid="expense-none"]').first().waitFor()
  assert.equal(await monthShown(screen), '2026-11')
  assert.deepEqual(asked, ['2026-11'])

  // Saved while October is shown, the list comes back to November's.
  const listOf = (month) => page.waitForRequest((r) => r.url().endsWith('/ipc/hub_expenses') && JSON.parse(r.postData()).month === month)
  const october = listOf('2026-10')
  await showMonth(screen, '2026-10')
  await october
  await screen.locator('[data-testid="expense-label"]').fill('Café du personnel')
  await screen.locator('[data-testid="expense-amount"]').fill('350')
  const november = listOf('2026-11')
  await screen.locator('[data-testid="expense-save"]').click()
  await screen.locator('[role="status"]').waitFor()
  await november
  assert.equal(await monthShown(screen), '2026-11')
  assert.deepEqual(asked, ['2026-11', '2026-10', '2026-11'])
  assert.deepEqual(problems, [])
  await page.close()
})
