// The VAT screen on demo books: the month's figures as the books answer them,
// the CSV downloaded byte for byte, a refusal with its text, three languages.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { after, before, test } from 'node:test'

import { startDemoDoor } from './accounts-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('vat')
})
after(async () => door?.stop())

const month = () => {
  const p = new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Algiers', year: 'numeric', month: '2-digit' }).formatToParts(new Date())
  return `${p.find((x) => x.type === 'year').value}-${p.find((x) => x.type === 'month').value}`
}

test('the month shows the books figures and downloads the same CSV as hub_vat', async () => {
  const { page, problems } = await door.openPage('fr')
  await door.loginAs(page, 'manager')
  await door.showScreen(page, 'vat')
  const screen = page.locator('[data-testid="vat"]')
  await screen.locator('[data-testid="vat-rates"]').waitFor()
  const books = await door.call(page, 'hub_vat', { month: month() })
  assert.ok(books.rates.length > 0, 'the demo month has priced sales')

  assert.equal(await screen.locator('h1').textContent(), 'TVA du mois')
  assert.equal(await page.title(), 'Korvane — TVA du mois')
  assert.match(await screen.locator('.banner').textContent(), /^Document de travail pour votre comptable : ce n’est pas une déclaration G50\./)
  const months = await screen.locator('[data-testid="vat-month"] option').allTextContents()
  assert.equal(months.length, 12)
  assert.equal(months[0], month())
  assert.equal(await screen.locator('[data-testid="vat-month"]').inputValue(), month())

  const rows = await screen.locator('[data-testid="vat-rates"] tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.children].map((td) => td.textContent)),
  )
  const money = (v) => {
    const [w, f] = v.split('.')
    return `${w.replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f')},${f}\u00a0DA`
  }
  assert.deepEqual(
    rows,
    books.rates.map((r) => [`${r.code} · ${(r.bps / 100).toFixed(2).replace('.', ',')} %`, money(r.base), money(r.tax), money(r.total)]),
  )
  const foot = await screen.locator('[data-testid="vat-rates"] tfoot td').allTextContents()
  assert.deepEqual(foot, [`${books.priced_sales} ventes`, money(books.base), money(books.tax), ''])
  const apart = await screen.locator('[data-testid="vat-apart"] dt').allTextContents()
  assert.deepEqual(apart, [
    `Ventes enregistrées sans leurs prix (${books.unpriced_sales})`,
    `Avoirs (TTC) (${books.credit_notes})`,
    `Achats (total des factures) (${books.purchases})`,
  ])

  const [download] = await Promise.all([page.waitForEvent('download'), screen.locator('[data-testid="vat-csv"]').click()])
  assert.equal(download.suggestedFilename(), `tva-${month()}.csv`)
  assert.equal(readFileSync(await download.path(), 'utf8'), books.csv)
  await door.shot(page, 'vat-fr.png')

  // An older month: its own answer, and nothing with prices in it.
  const older = months[11]
  await screen.locator('[data-testid="vat-month"]').selectOption(older)
  await screen.locator('[data-testid="vat-rates"] tbody tr td[colspan="4"]').waitFor()
  assert.equal(await screen.locator('[data-testid="vat-rates"] tbody').textContent(), 'Aucune vente avec ses prix ce mois-ci')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a session closed elsewhere: the next month asked is refused with its text', async () => {
  const { page } = await door.openPage('fr')
  await door.loginAs(page, 'owner')
  await door.showScreen(page, 'vat')
  const screen = page.locator('[data-testid="vat"]')
  await screen.locator('[data-testid="vat-rates"]').waitFor()
  await door.call(page, 'hub_logout')
  await screen.locator('[data-testid="vat-month"]').selectOption({ index: 1 })
  assert.equal(await screen.locator('[role="alert"]').textContent(), 'Connectez-vous d’abord')
  assert.equal(await screen.locator('[data-testid="vat-rates"]').count(), 0, 'no figures after a failed load')
  assert.ok(await screen.locator('[data-testid="vat-csv"]').isDisabled())
  await page.close()
})

test('Arabic and English lay the month out in their own words and money', async () => {
  for (const [lang, dir, title, rate] of [
    ['ar', 'rtl', 'الرسم على القيمة المضافة للشهر', /^\u2066[\d\u202f]+,\d\d\u2069\u00a0د\.ج$/],
    ['en', 'ltr', "Month's VAT", /^[\d,]+\.\d\d\u00a0DA$/],
  ]) {
    const { page, problems } = await door.openPage(lang)
    await door.loginAs(page, 'owner')
    await door.showScreen(page, 'vat')
    const screen = page.locator('[data-testid="vat"]')
    await screen.locator('[data-testid="vat-rates"]').waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.dir), dir)
    assert.equal(await screen.locator('h1').textContent(), title)
    const base = await screen.locator('[data-testid="vat-rates"] tbody tr >> nth=0').locator('td >> nth=1').textContent()
    assert.match(base, rate)
    await door.shot(page, `vat-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})
