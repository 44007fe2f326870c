// The counter over a working day on demo books: its own sales count against
// its stock (a second sale beyond what the first left needs the approval,
// and so does a ticket held before), and what this page gives the catalogue
// reaches it without a reload: a shelf label's in-store code scans at once,
// and a product created while a sale was on the ticket sells once the cart
// is emptied, held tickets kept, and what the cashier scans while the
// counter takes that new state all reaches the ticket.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, counterPage as counterAt, newProduct, scan, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-stock')
})
after(async () => {
  await door?.stop()
})

const counterPage = (opts) => counterAt(door, opts)

// The page has handled the keys pressed so far and drawn what they changed.
const drawn = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
const untilLines = (page, n) => page.waitForFunction((k) => document.querySelectorAll('[data-testid="line"]').length === k, n)
// An amount as shown, in any of the languages (two decimals), as typed.
const typed = (shown) => shown.replace(/\D/g, '').replace(/(\d\d)$/, '.$1')
const onHand = async (page, product) => (await call(page, 'hub_catalogue')).ok.items.find((p) => p.id === product).on_hand

async function setCount(page, count) {
  await page.getByTestId('qty').first().fill(String(count))
  await page.getByTestId('qty').first().press('Enter')
  await page.waitForFunction((c) => document.querySelector('[data-testid="qty"]')?.value === c, String(count))
}

// Paid in cash, the exact amount; the receipt closed.
async function payCash(page) {
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  await page.getByTestId('pay-cash').fill(typed(await page.getByTestId('pay-due').innerText()))
  await page.getByTestId('pay-change').waitFor()
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
  await page.getByTestId('receipt-close').click()
  await untilLines(page, 0)
}

// Demo products no demo sale touches, one a language.
const DAY = [
  { lang: 'fr', name: 'Lentilles 1 kg', code: '6139990000110', ok: 'OK', short: 'Manque', approval: 'Validation du gérant requise', refused: 'Validation du gérant requise avant de valider' },
  { lang: 'ar', name: 'Pois chiches 1 kg', code: '6139990000127', ok: 'جيد', short: 'ناقص', approval: 'مطلوب موافقة المسيّر', refused: 'مطلوب موافقة المسيّر قبل التأكيد' },
  { lang: 'en', name: 'Détergent poudre 1 kg', code: '6139990000226', ok: 'OK', short: 'Short', approval: "Manager's approval required", refused: "Manager's approval required before validating" },
]

for (const day of DAY) {
  test(`${day.lang}: two sales of one product, the second beyond what the first left, need the approval; so does a ticket held before`, async () => {
    const { page, problems } = await counterPage({ role: 'cashier', lang: day.lang })
    const product = (await call(page, 'hub_catalogue')).ok.items.find((p) => p.name_fr === day.name)
    const held = Number(await onHand(page, product.id))
    assert.ok(held > 40, `${day.name}: ${held} on hand`)

    // A ticket of 25 held, then a sale of all but 20 of the stock.
    await scan(page, day.code)
    await untilLines(page, 1)
    await setCount(page, 25)
    await page.keyboard.press('F8')
    await untilLines(page, 0)
    await scan(page, day.code)
    await untilLines(page, 1)
    await setCount(page, held - 20)
    assert.match(await page.getByTestId('line').first().textContent(), new RegExp(day.ok))
    await payCash(page)
    assert.equal(await onHand(page, product.id), '20')

    // The next sale of 30 is 10 short of the books' 20: it waits for the
    // manager's approval, which the counter never gives.
    await scan(page, day.code)
    await untilLines(page, 1)
    await setCount(page, 30)
    assert.match(await page.getByTestId('line').first().textContent(), new RegExp(`${day.short} 10`))
    assert.equal(await page.locator('.flag').textContent(), day.approval)
    await shot(page, `counter-stock-approval-${day.lang}.png`)
    await page.keyboard.press('F10')
    await page.getByTestId('counter-message').filter({ hasText: day.refused }).waitFor()
    assert.equal(await page.getByTestId('payment').count(), 0)
    assert.equal(await onHand(page, product.id), '20', 'nothing more posted')

    // The held ticket of 25, resumed, is 5 short.
    await page.keyboard.press('Delete')
    await untilLines(page, 0)
    await page.keyboard.press('F9')
    await untilLines(page, 1)
    assert.equal(await page.getByTestId('qty').first().inputValue(), '25')
    assert.match(await page.getByTestId('line').first().textContent(), new RegExp(`${day.short} 5`))
    assert.deepEqual(problems, [])
    await page.close()
  })
}

// A product of one level without a barcode, made in the product form.
test('a shelf label\'s in-store code, given on the stock screen, scans at once at the counter', async () => {
  const { page, problems } = await counterPage({ role: 'owner' })
  const name = 'Sucre roux 1 kg'
  await newProduct(page, { name, level: 'paquet' })
  await page.click('nav.menu [data-screen="counter"]')
  await page.getByTestId('scan').waitFor()
  await page.click('nav.menu [data-screen="stock"]')

  await page.click('[data-testid="labels-open"]')
  const product = (await call(page, 'hub_catalogue')).ok.items.find((p) => p.name_fr === name)
  await page.locator(`[data-testid="label-product"] option[value="${product.id}"]`).waitFor({ state: 'attached' })
  await page.selectOption('[data-testid="label-product"]', product.id)
  await page.click('[data-testid="label-make"]')
  const assigned = await page.getByTestId('label-assigned').textContent()
  const code = assigned.match(/\d{13}/)[0]
  await page.keyboard.press('Escape')

  await page.click('nav.menu [data-screen="counter"]')
  await page.getByTestId('scan').waitFor()
  await scan(page, code)
  await page.waitForFunction(() => document.querySelector('[data-testid="line"], [data-testid="counter-message"]'))
  assert.equal(await page.getByTestId('counter-message').count(), 0, 'no "Code-barres inconnu"')
  assert.match(await page.getByTestId('line-name').first().textContent(), /Sucre roux 1\skg/)
  assert.deepEqual(problems, [])
  await page.close()
})

test('a product created while a sale is on the ticket sells once the cart is emptied, held tickets kept', async () => {
  const { page, problems } = await counterPage({ role: 'owner' })
  const LENTILS = '6139990000110'
  await scan(page, LENTILS)
  await untilLines(page, 1)
  await page.keyboard.press('F8')
  await untilLines(page, 0)
  await scan(page, LENTILS)
  await untilLines(page, 1)

  const barcode = '6139990009992'
  await newProduct(page, { name: 'Vermicelles 500 g', level: 'paquet', barcode })
  await page.click('nav.menu [data-screen="counter"]')
  await page.getByTestId('scan').waitFor()
  assert.equal(await page.getByTestId('line').count(), 1, 'the sale in progress keeps its line')

  // The cashier empties the cart and, staying at the counter, scans the new product.
  await page.keyboard.press('Delete')
  await untilLines(page, 0)
  await page.getByTestId('held-1').waitFor()
  await scan(page, barcode)
  await page.waitForFunction(() => document.querySelector('[data-testid="line"], [data-testid="counter-message"]'))
  assert.equal(await page.getByTestId('counter-message').count(), 0, 'no "Code-barres inconnu"')
  assert.match(await page.getByTestId('line-name').first().textContent(), /Vermicelles 500\sg/)
  assert.equal(await page.getByTestId('held-1').count(), 1, 'the held ticket is kept')
  assert.deepEqual(problems, [])
  await page.close()
})

// The cart emptied with a change of the catalogue to take: the counter stays
// up, scan field and all, until the new snapshot is in. A scanner's burst
// typed meanwhile (the snapshot held back until it is typed), the new
// product's code among them, and a code half typed when the new state comes
// in: every code reaches the ticket, none is lost.
test('scans typed while the counter takes the new catalogue all reach the ticket', async () => {
  const { page, problems } = await counterPage({ role: 'owner' })
  const COUSCOUS = '6139990000011'
  const MILK = '6139990000158'
  const LENTILS = '6139990000110'
  await scan(page, LENTILS)
  await untilLines(page, 1)
  const barcode = '6139990009985'
  await newProduct(page, { name: 'Pois cassés 500 g', level: 'paquet', barcode })
  await page.click('nav.menu [data-screen="counter"]')
  await page.getByTestId('scan').waitFor()
  const before = Number(await page.locator('[data-testid="tiles-fold"] .count').innerText())

  let asked
  const snapshotAsked = new Promise((done) => (asked = done))
  let release
  const released = new Promise((done) => (release = done))
  await page.route('**/ipc/hub_snapshot', async (route) => {
    asked()
    await released
    await route.continue()
  })
  await page.getByTestId('scan').focus()
  await page.keyboard.press('Delete')
  await snapshotAsked
  for (const code of [COUSCOUS, MILK, barcode, COUSCOUS]) await page.keyboard.type(`${code}\n`)
  await page.keyboard.type(MILK.slice(0, 6))
  release()
  // The new catalogue in: its new product's tile shows.
  await page.waitForFunction((n) => Number(document.querySelector('[data-testid="tiles-fold"] .count')?.textContent) === n, before + 1)
  await page.keyboard.type(`${MILK.slice(6)}\n`)
  await drawn(page)
  const names = await page.getByTestId('line-name').allTextContents()
  assert.equal(names.length, 3, `the lines: ${names.join(' · ')}`)
  assert.match(names[0], /Couscous/)
  assert.match(names[1], /Lait/)
  assert.match(names[2], /Pois cassés 500\sg/)
  assert.deepEqual(await page.getByTestId('qty').evaluateAll((boxes) => boxes.map((b) => b.value)), ['2', '2', '1'])
  assert.equal(await page.getByTestId('counter-message').count(), 0, 'no code refused')
  assert.equal(await page.getByTestId('scan').inputValue(), '')
  await page.unroute('**/ipc/hub_snapshot')
  assert.deepEqual(problems, [])
  await page.close()
})

// stock: a count the books would refuse at the posting is refused as it is
// typed on the ticket, in the page's words; the line keeps its count.
for (const [lang, words] of [
  ['fr', 'Quantité trop grande : au-delà de ce que les livres enregistrent pour une vente'],
  ['ar', 'الكمية كبيرة جدًا: تتجاوز ما تسجّله الدفاتر في بيع واحد'],
  ['en', 'Too large: past what the books record in one sale'],
]) {
  test(`${lang}: a count of 999 999 999 999 packets is refused as it is typed, with words`, async () => {
    const { page, problems } = await counterPage({ role: 'cashier', lang })
    await scan(page, '6139990000028') // couscous by the carton
    await untilLines(page, 1)
    await page.getByTestId('qty').first().fill('999 999 999 999')
    await page.getByTestId('qty').first().press('Enter')
    await page.getByTestId('counter-message').filter({ hasText: words }).waitFor()
    assert.equal(await page.getByTestId('qty').first().inputValue(), '1')
    await shot(page, `counter-ceiling-${lang}.png`)
    await page.keyboard.press('F10')
    await page.getByTestId('pay-due').waitFor()
    assert.equal(await page.getByTestId('pay-due').innerText(), await page.getByTestId('gross').innerText(), 'the ticket as it was')
    assert.deepEqual(problems, [])
    await page.close()
  })
}
