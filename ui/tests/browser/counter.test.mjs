// The counter on demo books, as a cashier sells: scans typed as a scanner
// types them, a quantity changed into a price break, cash with change, a sale
// partly on a customer's account, the receipt printed, a lost answer replayed
// once, an Arabic receipt right to left, a refusal that keeps the cart, a
// count typed without Enter that a key takes first, and the counter's dialogs
// going with it when the palette leads elsewhere.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, openScreen, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter')
})
after(async () => {
  await door?.stop()
})

const COUSCOUS_UNIT = '6139990000011'
const COUSCOUS_CARTON = '6139990000028'
const MILK_BRICK = '6139990000158'

async function counterPage(opts) {
  const opened = await openScreen(door, opts)
  const { page } = opened
  await page.waitForSelector('[data-testid="scan"]')
  // Prints are announced on the page; keep them for the test to read.
  await page.evaluate(() => {
    window.__prints = []
    window.addEventListener('korvane-print', (e) => window.__prints.push(e.detail))
  })
  return opened
}

// A scanner is a keyboard: the digits a few milliseconds apart, then Enter.
async function scan(page, code) {
  await page.getByTestId('scan').focus()
  await page.keyboard.type(code, { delay: 8 })
  await page.keyboard.press('Enter')
}

const texts = (page, id) => page.getByTestId(id).allInnerTexts()
const digits = (text) => text.replace(/[^\d,]/g, '')
const salesCount = async (page) => (await call(page, 'hub_sales', { days: 1 })).ok.rows.length

test('a cash sale: unit and carton scanned, a price break, change given, the receipt printed', async () => {
  const { page, problems } = await counterPage({ role: 'manager' })
  const before = await salesCount(page)
  await scan(page, COUSCOUS_UNIT)
  await scan(page, COUSCOUS_CARTON)
  assert.deepEqual(await texts(page, 'line').then((rows) => rows.length), 2)
  // The carton's barcode added a carton, not a unit.
  assert.match(await page.getByTestId('line').nth(1).innerText(), /carton/i)
  // Ten cartons reach the second price break.
  await page.getByTestId('qty').nth(1).fill('10')
  await page.getByTestId('qty').nth(1).press('Enter')
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="line-net"]')[1]?.textContent?.includes('15'))
  assert.equal(digits(await page.getByTestId('line-net').nth(1).innerText()), '15600,00')
  assert.match(await page.getByTestId('line').nth(1).innerText(), /1\s560,00\sDA\s*dès 10/)
  await shot(page, 'counter-fr.png')

  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  const due = digits(await page.getByTestId('pay-due').innerText())
  await page.getByTestId('pay-cash').fill('20000')
  await page.getByTestId('pay-change').waitFor()
  const change = digits(await page.getByTestId('pay-change').innerText())
  assert.equal(Number(change.replace(',', '.')) + Number(due.replace(',', '.')), 20000)
  await shot(page, 'payment-fr.png')
  await page.keyboard.press('F10')

  await page.getByTestId('receipt').waitFor()
  const message = await page.getByTestId('counter-message').innerText()
  const number = message.match(/Vente validée : (\S+)/)[1]
  const lines = await page.getByTestId('receipt-lines').innerText()
  assert.ok(lines.includes(number), 'the receipt carries the sale number')
  assert.match(lines, /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}$/m, 'the sale\'s time on a 24-hour clock, no AM or PM')
  assert.match(lines, /Espèces/)
  assert.match(lines, /Rendu/)
  await page.waitForFunction(() => window.__prints.length === 1)
  await shot(page, 'receipt-fr.png')
  await page.getByTestId('receipt-close').click()

  // Posted once, with the number shown; the cart is empty again.
  const sales = (await call(page, 'hub_sales', { days: 1 })).ok.rows
  assert.equal(sales.length, before + 1)
  assert.ok(sales.some((s) => s.number === number))
  assert.equal(await page.getByTestId('line').count(), 0)

  // F12 prints the last receipt again, as a duplicate.
  await page.keyboard.press('F12')
  await page.getByTestId('receipt').waitFor()
  await page.waitForFunction(() => window.__prints.length === 2)
  assert.match(await page.evaluate(() => window.__prints[1]), /DUPLICATA|duplicata|Duplicata/)
  await page.getByTestId('receipt-close').click()
  assert.deepEqual(problems, [])
  await page.close()
})

test('a sale partly in cash, the rest on a customer account; a lost answer posts once', async () => {
  const { page, problems } = await counterPage({ role: 'manager' })
  const customers = (await call(page, 'hub_partners', { kind: 'customer' })).ok
  const baraka = customers.find((c) => c.name === 'Superette El Baraka')
  const balanceBefore = (await call(page, 'hub_customer_credit', { customer: baraka.id })).ok.balance
  const before = await salesCount(page)

  await page.getByTestId('customer').selectOption(baraka.id)
  await scan(page, MILK_BRICK)
  await page.getByTestId('qty').first().fill('5')
  await page.getByTestId('qty').first().press('Enter')
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  await page.getByTestId('pay-cash').fill('100')
  // The shortcut writes the missing amount as the page writes amounts.
  const missing = (await page.getByTestId('pay-put-on-account').innerText()).match(/([\d\s\u202f]+,\d{2})\s*DA/)[1]
  await page.getByTestId('pay-put-on-account').click()
  await page.getByTestId('pay-change').waitFor()
  const shown = await page.getByTestId('pay-on-account').inputValue()
  assert.equal(shown.replace(/\s/g, ' '), missing.replace(/\s/g, ' ').trim())
  const onAccount = digits(shown).replace(',', '.')

  // The first answer is lost on the way back: the sale stays pending.
  let seen = 0
  await page.route('**/ipc/hub_validate_sale', async (route) => {
    seen++
    if (seen === 1) {
      await route.fetch()
      await route.abort('failed')
    } else await route.continue()
  })
  await page.keyboard.press('F10')
  await page.waitForFunction(() => document.querySelector('[data-testid="counter-message"]')?.textContent?.includes('F10'))
  assert.match(await page.getByTestId('counter-message').innerText(), /Échec de l'envoi au hub/)
  // The cart is locked while the sale is pending.
  await scan(page, MILK_BRICK)
  assert.match(await page.getByTestId('counter-message').innerText(), /en cours d’envoi/)
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
  assert.equal(seen, 2)
  assert.equal(await salesCount(page), before + 1)
  const balanceAfter = (await call(page, 'hub_customer_credit', { customer: baraka.id })).ok.balance
  assert.equal((Number(balanceAfter) - Number(balanceBefore)).toFixed(2), Number(onAccount).toFixed(2))
  assert.match(await page.getByTestId('receipt-lines').innerText(), /Sur compte/)
  await page.getByTestId('receipt-close').click()
  assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_FAILED/.test(p)), [])
  await page.close()
})

test('in Arabic the receipt reads right to left', async () => {
  const { page } = await counterPage({ role: 'cashier', lang: 'ar' })
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl')
  await scan(page, COUSCOUS_UNIT)
  await shot(page, 'counter-ar.png')
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('1000')
  await shot(page, 'payment-ar.png')
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
  assert.equal(await page.getByTestId('receipt-lines').getAttribute('dir'), 'rtl')
  assert.match(await page.getByTestId('receipt-lines').innerText(), /نقداً/)
  await page.waitForFunction(() => window.__prints.length === 1)
  await shot(page, 'receipt-ar.png')
  await page.close()
})

test('a sale the core refuses shows why and keeps the cart', async () => {
  const { page } = await counterPage({ role: 'owner', lang: 'en' })
  const amine = (await call(page, 'hub_partners', { kind: 'customer' })).ok.find((c) => c.name === 'Alimentation Amine')
  await page.getByTestId('customer').selectOption(amine.id)
  await scan(page, COUSCOUS_UNIT)
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  await page.getByTestId('pay-put-on-account').click()
  await page.getByTestId('pay-change').waitFor()
  await shot(page, 'payment-en.png')
  // Meanwhile the owner lowers the customer's limit below what is asked.
  const { balance, used, over, ...form } = amine
  void balance, void used, void over
  assert.ok((await call(page, 'hub_save_partner', { form: { ...form, limit: '1.00' } })).ok !== undefined)
  await page.keyboard.press('F10')
  await page.waitForFunction(() => document.querySelector('[data-testid="counter-message"]')?.getAttribute('role') === 'alert')
  assert.equal(await page.getByTestId('counter-message').innerText(), "Customer's credit limit exceeded")
  assert.equal(await page.getByTestId('line').count(), 1)
  await shot(page, 'counter-refused-en.png')
  await page.close()
})

test('a catalogue changed under a sale: the sale is refused, the catalogue reloads with the ticket kept, the notice says why', async () => {
  const { page } = await counterPage({ role: 'owner' })
  await scan(page, COUSCOUS_UNIT)
  const csv = 'reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n' +
    'NEW1;Article nouveau;صنف جديد;std;non;piece;1;2000000000017;10,00;1\n'
  assert.ok((await call(page, 'hub_import_catalogue', { text: csv })).ok)
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('1000')
  await page.keyboard.press('F10')
  await page.getByTestId('catalogue-notice').waitFor()
  assert.equal(await page.getByTestId('catalogue-notice').locator('span').innerText(), 'Le catalogue a changé : le ticket est rechargé avec les prix à jour')
  await page.getByTestId('scan').waitFor()
  assert.equal(await page.getByTestId('line').count(), 1, 'the ticket is kept')
  // The new product sells at once from the reloaded catalogue.
  await scan(page, '2000000000017')
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="line"]').length === 2)
  await page.close()
})

test('a count typed without Enter is taken before a key acts; a refused count shows the cart\'s again', async () => {
  const { page } = await counterPage({ role: 'cashier' })
  await scan(page, COUSCOUS_UNIT)
  const box = page.getByTestId('qty').nth(0)
  // Typed, then straight to payment: the dialog asks for the three units shown.
  await box.fill('3')
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  assert.equal(digits(await page.getByTestId('line-net').innerText()), '420,00')
  assert.equal(await page.getByTestId('pay-due').innerText(), await page.getByTestId('gross').innerText())
  await page.keyboard.press('Escape')
  // Refused counts, entered or taken by a key, leave the box at the cart's count.
  for (const [typed, key] of [['abc', 'Enter'], ['1,5', 'Enter'], ['x', 'F10']]) {
    await box.fill(typed)
    await page.keyboard.press(key)
    assert.equal(await page.getByTestId('counter-message').innerText(), 'Quantité invalide pour ce colisage', typed)
    assert.equal(await box.inputValue(), '3', typed)
    assert.equal(await page.getByTestId('payment').count(), 0, typed)
  }
  // A count typed before holding the ticket is held with it.
  await box.fill('2')
  await page.keyboard.press('F8')
  assert.equal(await page.getByTestId('line').count(), 0)
  await page.keyboard.press('F9')
  assert.equal(await page.getByTestId('qty').nth(0).inputValue(), '2')
  await page.close()
})

test('leaving the counter from the palette cancels a payment, the cart kept, and closes the receipt', async () => {
  const { page } = await counterPage({ role: 'cashier' })
  const away = async () => {
    await page.keyboard.press('Control+k')
    await page.locator('[data-command="go-orders"]').click()
    await page.waitForFunction(() => document.title.endsWith('Commandes'))
  }
  const back = async () => {
    await page.keyboard.press('Control+k')
    await page.locator('[data-command="go-counter"]').click()
    await page.getByTestId('scan').waitFor()
  }
  await scan(page, COUSCOUS_UNIT)
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  await away()
  assert.equal(await page.getByTestId('payment').count(), 0)
  await back()
  assert.equal(await page.getByTestId('line').count(), 1)
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('1000')
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
  // The receipt prints itself from a frame that holds the keys while it prints.
  await page.waitForFunction(() => window.__prints.length === 1)
  await away()
  assert.equal(await page.getByTestId('receipt').count(), 0)
  await back()
  assert.equal(await page.getByTestId('line').count(), 0)
  await page.close()
})
