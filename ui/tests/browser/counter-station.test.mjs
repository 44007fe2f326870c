// The counter taking what its own station just did, and the payment dialog
// under a scanner: a product created and received on this page sells at
// once, held tickets kept; a scanner's burst into the cash field refused,
// never taken as cash; an on-account amount above the due said so; the
// cheque's due date and every level of the demo catalogue in the page's
// words, in French, Arabic and English.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, counterPage as counterAt, scan, shot, startDemoDoor, typeAt } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-station')
})
after(async () => {
  await door?.stop()
})

const COUSCOUS_UNIT = '6139990000011'
const LANGS = ['fr', 'ar', 'en']

const counterPage = (opts) => counterAt(door, opts)

const lineCount = (page) => page.getByTestId('line').count()
const untilLines = (page, n) => page.waitForFunction((k) => document.querySelectorAll('[data-testid="line"]').length === k, n)

test('a product created and received on this page sells at once; held tickets and a sale in progress keep their lines', async () => {
  const { page, problems } = await counterPage({ role: 'owner' })
  const go = async (screen) => {
    await page.click(`nav.menu [data-screen="${screen}"]`)
    if (screen === 'counter') await page.getByTestId('scan').waitFor()
  }
  // A held ticket, to be found again after the counter takes the new state.
  await scan(page, COUSCOUS_UNIT)
  await untilLines(page, 1)
  await page.keyboard.press('F8')
  await untilLines(page, 0)

  // A new product, entered in the product form.
  const barcode = '2000000000031'
  await go('stock')
  await page.click('[data-testid="product-new"]')
  const form = page.locator('[data-testid="product-form"]')
  await form.locator('[data-testid="name-fr"]').fill('Farine complète 1 kg')
  await form.locator('[data-testid="name-ar"]').fill('فرينة كاملة 1 كغ')
  await form.locator('[data-testid="level-code"]').fill('paquet')
  await form.locator('[data-testid="level-barcode"]').fill(barcode)
  await form.locator('[data-testid="price-unit"]').fill('150')
  await form.locator('[data-testid="product-save"]').click()
  await page.locator('[data-testid="stock-table"] tbody tr', { hasText: 'Farine complète 1 kg' }).waitFor()

  // Scanned at once: known, and short of stock.
  await go('counter')
  assert.equal(await page.getByTestId('held-1').count(), 1, 'the held ticket is kept')
  await scan(page, barcode)
  await page.waitForFunction(() => document.querySelector('[data-testid="line"], [data-testid="counter-message"]'))
  assert.equal(await page.getByTestId('counter-message').count(), 0, 'no refusal of the scan')
  assert.match(await page.getByTestId('line').first().textContent(), /Farine complète 1\skg.*Manque 1/)

  // Ten received on the purchases screen while that sale is in progress.
  const product = (await call(page, 'hub_catalogue')).ok.items.find((p) => p.name_fr === 'Farine complète 1 kg')
  await go('purchases')
  const supplier = (await call(page, 'hub_partners', { kind: 'supplier' })).ok.find((p) => p.active)
  await page.locator('[data-testid="purchase-supplier"] option', { hasText: supplier.name }).waitFor({ state: 'attached' })
  await page.selectOption('[data-testid="purchase-supplier"]', supplier.id)
  await page.fill('[data-testid="purchase-number"]', 'FA-STATION-1')
  await page.fill('[data-testid="purchase-total"]', '1 200,00')
  await page.selectOption('[data-testid="purchase-product"]', product.id)
  await page.fill('[data-testid="purchase-count"]', '10')
  await page.fill('[data-testid="purchase-price"]', '100')
  await page.click('[data-testid="purchase-save"]')
  await page.locator('[data-testid="purchase-done"]').waitFor()

  // The sale in progress keeps its line; once it is gone and the counter
  // shown again, the product sells from the new stock, no approval asked.
  await go('counter')
  assert.equal(await lineCount(page), 1, 'the sale in progress keeps its line')
  await page.keyboard.press('Delete')
  await untilLines(page, 0)
  await go('dashboard')
  await go('counter')
  await scan(page, barcode)
  await untilLines(page, 1)
  const line = await page.getByTestId('line').first().textContent()
  assert.match(line, /Farine complète 1\skg.*OK/)
  assert.doesNotMatch(line, /Manque/)
  assert.equal(await page.locator('.flag').count(), 0, 'no manager approval asked')
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('500')
  await page.getByTestId('pay-change').waitFor()
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
  assert.match(await page.getByTestId('counter-message').textContent(), /Vente validée/)
  await page.getByTestId('receipt-close').click()

  // The ticket held before the reload comes back.
  await page.keyboard.press('F9')
  await untilLines(page, 1)
  assert.match(await page.getByTestId('line').first().textContent(), /Couscous moyen 1\skg/)
  assert.deepEqual(problems, [])
  await page.close()
})

for (const lang of LANGS) {
  test(`${lang}: a scanner's burst into the cash field is refused with a line, the cash kept as typed`, async () => {
    const { page } = await counterPage({ role: 'cashier', lang })
    await scan(page, COUSCOUS_UNIT)
    await untilLines(page, 1)
    await page.keyboard.press('F10')
    await page.getByTestId('pay-cash').waitFor()
    // The cashier types 200 at a person's pace, then an EAN-8 and a short
    // code come in at a scanner's.
    await page.getByTestId('pay-cash').focus()
    await typeAt(page, '200', 180)
    await page.getByTestId('pay-change').waitFor()
    const change = await page.getByTestId('pay-change').textContent()
    for (const code of ['61233895', '4711']) {
      await typeAt(page, `${code}\n`, 8)
      await page.waitForFunction(
        (c) => document.querySelector('[data-testid="pay-cash"]').value.includes(c) || document.querySelector('[data-testid="pay-scan-refused"]')?.textContent?.includes(c),
        code,
      )
      assert.equal(await page.getByTestId('pay-cash').inputValue(), '200', code)
      assert.match(await page.getByTestId('pay-scan-refused').textContent(), new RegExp(code))
      assert.equal(await page.getByTestId('pay-change').textContent(), change, code)
    }
    await shot(page, `payment-scan-${lang}.png`)
    // Typing is still typing: a slow 5 is the cashier's.
    await typeAt(page, '5\n', 180)
    await page.waitForFunction(() => document.querySelector('[data-testid="pay-cash"]').value === '2005')
    // Escape goes back to the ticket, where a scan is a scan.
    await page.keyboard.press('Escape')
    await scan(page, COUSCOUS_UNIT)
    await page.waitForFunction(() => document.querySelector('[data-testid="qty"]')?.value === '2')
    await page.close()
  })
}

test('an on-account amount above the due is said to be above it', async () => {
  const { page } = await counterPage({ role: 'manager' })
  const baraka = (await call(page, 'hub_partners', { kind: 'customer' })).ok.find((c) => c.name === 'Superette El Baraka')
  await page.getByTestId('customer').selectOption(baraka.id)
  await scan(page, COUSCOUS_UNIT)
  await untilLines(page, 1)
  await page.keyboard.press('F10')
  await page.getByTestId('pay-on-account').fill('1000')
  await page.waitForFunction(() => document.querySelector('[data-testid="pay-result"] .bad'))
  assert.equal(await page.locator('[data-testid="pay-result"] .bad').textContent(), 'Montant sur le compte supérieur au montant à payer')
  assert.equal(await page.getByTestId('pay-confirm').isDisabled(), true)
  await page.close()
})

test('the cheque due date reads dd/mm/yyyy in every language, and is posted as typed', async () => {
  // The business day (UTC+1), not this machine's: between 23:00 and midnight UTC they differ.
  const shown = new Date(Date.now() + 3_600_000).toISOString().slice(0, 10).split('-').reverse().join('/')
  for (const lang of LANGS) {
    const { page } = await counterPage({ role: 'cashier', lang })
    await scan(page, COUSCOUS_UNIT)
    await untilLines(page, 1)
    await page.keyboard.press('F10')
    const due = page.getByTestId('pay-cheque-due')
    assert.equal(await due.inputValue(), shown, lang)
    await shot(page, `payment-cheque-due-${lang}.png`)
    if (lang !== 'fr') {
      await page.close()
      continue
    }
    // A day that does not exist is no day: the cheque is not taken.
    const total = (await page.getByTestId('pay-due').textContent()).replace(/[^\d,]/g, '')
    await page.getByTestId('pay-cheque-amount').fill(total)
    await page.getByTestId('pay-cheque-number').fill('0042')
    await page.getByTestId('pay-cheque-bank').fill('BNA')
    await due.fill('31/02/2027')
    assert.equal(await page.getByTestId('pay-confirm').isDisabled(), true)
    assert.equal(await due.evaluate((el) => el.validity.valid), false)
    await due.fill('19/3/2027')
    await page.getByTestId('pay-change').waitFor()
    const sent = page.waitForRequest((r) => r.url().endsWith('/ipc/hub_validate_sale'))
    await page.keyboard.press('F10')
    const cheque = JSON.parse((await sent).postData()).checkout.payments.find((p) => p.cheque).cheque
    assert.deepEqual(cheque.due, [2027, 3, 19])
    await page.getByTestId('receipt').waitFor()
    await page.close()
  }
})

test('every packaging level of the demo catalogue reads in the page\'s words, and a price break keeps its blank', async () => {
  for (const lang of LANGS) {
    const { page } = await counterPage({ role: 'cashier', lang })
    const items = (await call(page, 'hub_catalogue')).ok.items
    const byLevel = new Map()
    for (const item of items) for (const [code, level] of item.barcode_levels) if (!byLevel.has(level)) byLevel.set(level, code)
    const raw = []
    for (const [level, code] of byLevel) {
      const n = await lineCount(page)
      await scan(page, code)
      await untilLines(page, n + 1)
      const shownLevel = await page.locator('[data-testid="line"].selected td').nth(2).textContent()
      // Arabic names hold no Latin letter; in French and English only kg is
      // named by its own code.
      const asCode = lang === 'ar' ? /[a-z]/i.test(shownLevel) : shownLevel === level && level !== 'kg'
      if (asCode || shownLevel.trim() === '') raw.push(level)
    }
    assert.deepEqual(raw, [], `${lang}: levels shown as their codes`)
    // Ten couscous cartons reach the price break: amount, a blank, "from 10".
    await scan(page, '6139990000028')
    const qty = page.locator('[data-testid="line"].selected [data-testid="qty"]')
    await qty.fill('10')
    await qty.press('Enter')
    await page.waitForFunction(() => document.querySelector('[data-testid="line"].selected .tier'))
    assert.match(await page.locator('[data-testid="line"].selected td.num.tabular-nums').first().textContent(), /DA |د\.ج /)
    await page.close()
  }
})
