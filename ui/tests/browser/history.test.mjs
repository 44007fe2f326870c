// The sales history on demo books: the week's sales as the books list them,
// a sale's panel, its A4 invoice printed with the seller's identity, the
// period and the search, a return posted and one refused.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { artifacts, ownerPage, printedPdf, prints, showScreen, startDemoDoor, watchPrints } from './sales-door.mjs'

const NB = '\u00a0'
let door
before(async () => (door = await startDemoDoor('history')))
after(async () => door?.stop())

const company = {
  name: 'Distribution Hodna SARL', address: 'Zone d’activité, El Eulma', phone: '036 87 00 00',
  nif: '001234567890123', nis: ' ', rc: '19/00-0012345B21', ai: '19015012345', footer: 'Merci de votre confiance',
}

test('the week of sales, a sale opened, its A4 invoice printed with the seller’s identity', async () => {
  const { page, call, problems } = await ownerPage(door)
  assert.ok((await call('hub_save_company', { company })).value)
  const week = (await call('hub_sales', { days: 7 })).value
  assert.ok(week.rows.length > 3, 'the demo books hold a week of sales')
  await showScreen(page, 'history')
  const rows = page.locator('[data-testid="history-row"]')
  await rows.first().waitFor()
  assert.equal(await rows.count(), week.rows.length)
  assert.equal(await page.locator('[data-status="all"] .count').textContent(), String(week.rows.length))
  const paid = week.rows.filter((r) => r.status === 'paid').length
  assert.equal(await page.locator('[data-status="paid"] .count').textContent(), String(paid))

  // A priced sale with a customer.
  const index = week.rows.findIndex((r) => r.customer)
  const sale = week.rows[index]
  const row = rows.nth(index)
  assert.equal(await row.locator('button').textContent(), sale.number)
  assert.equal(await row.locator('td').nth(2).textContent(), sale.customer)
  await row.locator('button').click()
  const panel = page.locator('[data-testid="sale-panel"]')
  await panel.locator('[data-testid="sale-lines"] li').first().waitFor()
  const detail = (await call('hub_sale_detail', { document: sale.document })).value
  assert.equal(await panel.locator('[data-testid="sale-lines"] li').count(), detail.length)
  assert.equal(await panel.locator('h2').textContent(), sale.number)
  await page.screenshot({ path: path.join(artifacts, 'history-fr.png') })

  await watchPrints(page)
  await panel.locator('[data-testid="invoice-open"]').click()
  const sheet = page.locator('[data-testid="a4-sheet"]')
  await sheet.waitFor()
  assert.equal(await sheet.getAttribute('aria-label'), 'Facture')
  assert.equal(await sheet.locator('[data-testid="a4-note"]').textContent(), 'Les mentions obligatoires d’une facture sont à vérifier avec votre comptable.')
  await page.screenshot({ path: path.join(artifacts, 'invoice-fr.png') })
  await sheet.locator('[data-testid="a4-print"]').click()
  const [printed] = await prints(page)
  for (const text of ['FACTURE', `N° ${sale.number}`, company.name, 'NIF : 001234567890123', 'RC : 19/00-0012345B21', 'AI : 19015012345', 'Tél. 036 87 00 00', sale.customer, 'Total TTC', company.footer]) {
    assert.ok(printed.text.includes(text), `the invoice prints ${text}`)
  }
  assert.ok(!printed.text.includes('NIS'), 'a blank identifier is left out')
  assert.match(printed.html, /@page \{ size: A4; margin: 16mm 18mm; \}/)
  await printedPdf(page, printed.html, 'invoice-fr')
  await sheet.locator('[data-testid="a4-close"]').click()
  await sheet.waitFor({ state: 'detached' })

  // The duplicate receipt: laid out by the books, previewed and printed once by itself.
  await panel.locator('[data-testid="reprint"]').click()
  await page.locator('[data-testid="receipt-lines"]').waitFor()
  await page.waitForFunction(() => window.__prints.length === 2)
  const ticket = (await prints(page))[1].text
  for (const text of [sale.number, 'DUPLICATA', 'Total TTC']) assert.ok(ticket.includes(text), `the duplicate prints ${text}`)
  await page.screenshot({ path: path.join(artifacts, 'history-duplicate-fr.png') })
  await page.click('[data-testid="receipt-close"]')
  await page.locator('[data-testid="receipt-lines"]').waitFor({ state: 'detached' })

  // Today only: the list follows, the panel stays open.
  const today = (await call('hub_sales', { days: 1 })).value
  await page.selectOption('[data-testid="history-period"]', '1')
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="history-row"]').length === n, today.rows.length)
  assert.equal(await panel.count(), 1)

  // A search that matches nothing: the chips stay, each at 0, and the empty state.
  await page.selectOption('[data-testid="history-period"]', '7')
  await page.fill('[data-testid="history-search"]', 'zzz introuvable')
  await page.locator('.empty-state').waitFor()
  assert.equal(await page.locator('.empty-state strong').textContent(), 'Aucune vente sur cette période')
  assert.deepEqual(await page.locator('.chip .count').allTextContents(), ['0', '0', '0', '0'])
  assert.deepEqual(problems, [])
  await page.close()
})

test('a return refused, then posted: the credit note’s number and the credited amount', async () => {
  const { page, call } = await ownerPage(door)
  const sent = []
  page.on('request', (r) => r.url().endsWith('/ipc/hub_return_sale') && sent.push(JSON.parse(r.postData()).form))
  await showScreen(page, 'history')
  const week = (await call('hub_sales', { days: 7 })).value
  const index = week.rows.findIndex((r) => !/[1-9]/.test(r.credited) && r.methods.includes('cash') && r.status === 'paid')
  const sale = week.rows[index]
  await page.locator('[data-testid="history-row"]').nth(index).locator('button').click()
  await page.click('[data-testid="return-start"]')
  const form = page.locator('[data-testid="return-form"]')
  await form.locator('[data-testid="return-reason"]').fill('Bouteilles abîmées')
  await form.locator('[data-testid="return-amount"]').fill('10,00')
  await form.locator('[data-testid="return-save"]').click()
  assert.equal(await form.locator('[data-testid="return-error"]').textContent(), 'Indiquez au moins une quantité rendue')

  await form.locator('[data-testid="return-qty"]').first().fill('1')
  await page.screenshot({ path: path.join(artifacts, 'history-return-fr.png') })
  await form.locator('[data-testid="return-save"]').click()
  const done = page.locator('[data-testid="return-done"]')
  await done.waitFor()
  const after = (await call('hub_sales', { days: 7 })).value.rows.find((r) => r.document === sale.document)
  assert.equal(after.credited, '10.00')
  assert.match(await done.textContent(), /^Avoir enregistré : \S+$/)
  // The retry after the refusal kept the command id and the instant.
  assert.equal(sent.length, 2)
  assert.deepEqual([sent[1].command, sent[1].at_unix_secs], [sent[0].command, sent[0].at_unix_secs])
  assert.deepEqual(sent[0].lines, [])
  assert.equal(sent[1].lines.length, 1)
  const row = page.locator('[data-testid="history-row"]', { hasText: sale.number })
  assert.match(await row.locator('.bk-avoir').textContent(), new RegExp(`− 10,00${NB}DA`))
  await page.close()
})

test('Arabic and English: the table, mirrored in Arabic', async () => {
  for (const [lang, heading, first] of [
    ['ar', 'المبيعات المسجلة', 'التاريخ'],
    ['en', 'Recorded sales', 'Date'],
  ]) {
    const { page } = await ownerPage(door, lang)
    await showScreen(page, 'history')
    await page.locator('[data-testid="history-row"]').first().waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr')
    if (heading) {
      assert.equal(await page.locator('.history h1').textContent(), heading)
      assert.equal(await page.locator('[data-testid="history-table"] th').first().textContent(), first)
    }
    await page.locator('[data-testid="history-row"]').first().locator('button').click()
    await page.locator('[data-testid="sale-lines"]').waitFor()
    await page.screenshot({ path: path.join(artifacts, `history-${lang}.png`) })
    await page.locator('[data-testid="invoice-open"]').click()
    await page.locator('[data-testid="a4-sheet"]').waitFor()
    await watchPrints(page)
    await page.click('[data-testid="a4-print"]')
    const [printed] = await prints(page)
    if (lang === 'ar') assert.ok(printed.text.includes('فاتورة'))
    else assert.ok(printed.text.includes('INVOICE'))
    await printedPdf(page, printed.html, `invoice-${lang}`)
    await page.close()
  }
})

test('a delivery planned from the sale panel; a day in the past refused', async () => {
  const { page, call } = await ownerPage(door)
  await showScreen(page, 'history')
  const week = (await call('hub_sales', { days: 7 })).value
  let index = -1
  for (let i = 0; i < week.rows.length && index < 0; i++) {
    if ((await call('hub_delivery_of', { sale: week.rows[i].document })).value === null) index = i
  }
  const sale = week.rows[index]
  await page.locator('[data-testid="history-row"]').nth(index).locator('button').click()
  await page.click('[data-testid="delivery-plan"]')
  // The field shows the day as the page writes days.
  const shown = await page.inputValue('[data-testid="delivery-day"]')
  const [d, m, y] = shown.split('/').map(Number)
  const today = `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`
  const yesterday = new Date(Date.UTC(y, m - 1, d - 1)).toISOString().slice(0, 10)
  await page.fill('[data-testid="delivery-day"]', yesterday)
  await page.fill('[data-testid="delivery-driver"]', 'Mourad')
  await page.click('[data-testid="delivery-save"]')
  assert.equal(await page.locator('[data-testid="delivery-error"]').textContent(), 'Jour non valable (aujourd’hui ou plus tard)')
  await page.fill('[data-testid="delivery-day"]', shown)
  await page.click('[data-testid="delivery-save"]')
  const planned = page.locator('[data-testid="delivery-planned"]')
  await planned.waitFor()
  assert.equal(await planned.locator('span').first().textContent(), `Livraison · ${String(d).padStart(2, '0')}/${String(m).padStart(2, '0')}/${y} · Mourad`)
  assert.equal(await planned.locator('.bk-badge').textContent(), 'Programmée')
  await page.screenshot({ path: path.join(artifacts, 'history-delivery-fr.png') })
  const delivery = (await call('hub_delivery_of', { sale: sale.document })).value
  assert.deepEqual([delivery.driver, delivery.day, delivery.status], ['Mourad', today, 'planned'])
  await page.close()
})

test('answers for a sale opened earlier are dropped once another is open', async () => {
  const { page, call } = await ownerPage(door)
  await showScreen(page, 'history')
  const week = (await call('hub_sales', { days: 7 })).value
  const [a, b] = [0, 1].map((i) => week.rows[i])
  // The first sale's two answers (its lines, its reprint) are held until the
  // second sale is shown, then let through; the test goes on once the page
  // has taken them: each answer the page reads is counted a task after its
  // reading, when what the page does with it (all in promise callbacks) is done.
  await page.evaluate(() => {
    window.__read = {}
    for (const how of ['text', 'arrayBuffer']) {
      const read = Response.prototype[how]
      Response.prototype[how] = function () {
        const name = new URL(this.url).pathname.split('/').pop()
        const counted = () => setTimeout(() => (window.__read[name] = (window.__read[name] ?? 0) + 1))
        const body = read.call(this)
        body.then(counted, counted)
        return body
      }
    }
  })
  let release, bothAsked
  const held = new Promise((r) => (release = r))
  const asked = new Promise((r) => (bothAsked = r))
  const heldA = []
  const late = async (route) => {
    if (route.request().postData()?.includes(a.document)) {
      heldA.push(route.request())
      if (heldA.length === 2) bothAsked()
      await held
    }
    await route.continue()
  }
  await page.route('**/ipc/hub_sale_detail', late)
  await page.route('**/ipc/hub_sale_reprint', late)
  const rows = page.locator('[data-testid="history-row"]')
  await rows.first().waitFor()
  await rows.nth(0).locator('button').click()
  await asked
  await rows.nth(1).locator('button').click()
  await page.locator('[data-testid="sale-panel"] h2', { hasText: b.number }).waitFor()
  await page.locator('[data-testid="sale-lines"] li').first().waitFor()
  await page.locator('[data-testid="reprint"]').waitFor()
  release()
  // Both sales' lines and reprints read: the first's two late, the second's.
  await page.waitForFunction(() => window.__read.hub_sale_detail >= 2 && window.__read.hub_sale_reprint >= 2)
  const names = (await call('hub_sale_detail', { document: b.document })).value.map((l) => l.name_fr)
  const shown = await page.locator('[data-testid="sale-lines"] li span:first-child').allTextContents()
  assert.deepEqual(shown, names)
  assert.equal(await page.locator('[data-testid="sale-panel"] h2').textContent(), b.number)
  assert.equal(await page.locator('[data-testid="reprint"]').count(), 1)
  await page.close()
})
