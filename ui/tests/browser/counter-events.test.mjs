// The counter's second events, each order made by holding an answer of the
// door back: a catalogue changed under an open and a held ticket (an import,
// a product's price saved, a promotion switched on) keeps both, priced
// again, says what changed in its own words, and the cashier takes the
// payment again for the new total; the next customer's code and F10 during a
// held send open the payment for the next ticket with no sheet over it, in
// fr, ar and en; codes typed at a scanner's pace as the answer comes back all
// reach the next ticket; a van's sale sent again after a reload leaves the
// counter's own stock as it is.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { holdFirst, loadVan } from './counter-support.mjs'
import { call, counterPage, scan, shot, startDemoDoor, typeAt } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-events')
})
after(async () => {
  await door?.stop()
})

const COUSCOUS = '6139990000011'
const MILK = '6139990000158'
const LENTILS = '6139990000110'
const WATER = '6130000000011'
const BOUNDED = { timeout: 120_000 }
const untilLines = (page, n) => page.waitForFunction((k) => document.querySelectorAll('[data-testid="line"]').length === k, n, BOUNDED)
const said = (page) => page.evaluate(() => document.querySelector('[data-testid="counter-message"]')?.textContent ?? '')

async function withPrints(page) {
  await page.evaluate(() => {
    window.__prints = []
    window.addEventListener('korvane-print', (e) => window.__prints.push(e.detail))
  })
}

// F10, the due in cash, F10; answers the due.
async function pay(page) {
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').waitFor(BOUNDED)
  const due = await page.getByTestId('pay-due').innerText()
  await page.getByTestId('pay-cash').fill('100000')
  await page.getByTestId('pay-change').waitFor(BOUNDED)
  await page.keyboard.press('F10')
  return due
}

// An open ticket of two couscous, and a held one of milk.
async function twoTickets(page) {
  await scan(page, MILK)
  await untilLines(page, 1)
  await page.keyboard.press('F8')
  await untilLines(page, 0)
  await scan(page, COUSCOUS)
  await scan(page, COUSCOUS)
  await page.waitForFunction(() => document.querySelector('[data-testid="qty"]')?.value === '2', null, BOUNDED)
}

const product = async (page, barcode) => (await call(page, 'hub_catalogue')).ok.items.find((p) => p.barcode_levels.some(([code]) => code === barcode))

describe('counter-time: a catalogue changed under an open and a held ticket', () => {
  test('an import of one new product: both tickets kept, the sale refused then sold on the same ticket', async () => {
    const { page, problems } = await counterPage(door, { role: 'owner' })
    await twoTickets(page)
    const csv = 'reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n' +
      'EVT1;Article importé;صنف مستورد;std;non;piece;1;2000000000024;10,00;1\n'
    assert.ok((await call(page, 'hub_import_catalogue', { text: csv })).ok)
    const due = await pay(page)
    await page.getByTestId('catalogue-notice').waitFor(BOUNDED)
    assert.equal(await page.getByTestId('catalogue-notice').locator('span').innerText(), 'Le catalogue a changé : le ticket est rechargé avec les prix à jour')
    assert.equal(await page.getByTestId('qty').first().inputValue(), '2', 'the open ticket is kept')
    assert.equal(await page.getByTestId('held-1').count(), 1, 'the held ticket is kept')
    assert.equal(await page.getByTestId('repriced').count(), 0, 'nothing on it changed')
    assert.equal(await pay(page), due, 'the same total, taken again')
    await page.getByTestId('receipt').waitFor(BOUNDED)
    await page.getByTestId('receipt-close').click()
    await page.keyboard.press('F9')
    await untilLines(page, 1)
    assert.deepEqual(problems, [])
    await page.close()
  })

  test('a product\'s price saved: the line named with its new price, the new total confirmed before it is sold', async () => {
    const { page, problems } = await counterPage(door, { role: 'owner' })
    await twoTickets(page)
    const couscous = await product(page, COUSCOUS)
    // The product form as the stock screen sends it, every price ten dinars up.
    const first = new Map()
    const extra = []
    for (const [code, level] of couscous.barcode_levels) {
      if (first.has(level)) extra.push([code, level])
      else first.set(level, code)
    }
    const form = {
      id: couscous.id, name_fr: couscous.name_fr, name_ar: couscous.name_ar, vat: couscous.vat, decimal: couscous.decimal,
      levels: couscous.levels.map(([code, per]) => ({ code, per, barcode: first.get(code) ?? '' })),
      prices: couscous.prices.map((p) => ({ ...p, unit: (Number(p.unit) + 10).toFixed(2) })),
      extra_barcodes: extra, minimum: couscous.minimum ?? '', returnables: couscous.returnables ?? [], opened: couscous,
    }
    const saved = await call(page, 'hub_save_product', { form })
    assert.ok('ok' in saved, JSON.stringify(saved.err))
    const was = await pay(page)
    await page.getByTestId('repriced').waitFor(BOUNDED)
    await shot(page, 'counter-repriced-fr.png')
    assert.match(await page.getByTestId('repriced-line').first().innerText(), /Couscous.*→/)
    assert.match(await page.getByTestId('changed-total').innerText(), /Nouveau total/)
    const now = await page.getByTestId('gross').innerText()
    assert.notEqual(now, was)
    assert.equal(await pay(page), now, 'the new total is the one taken')
    await page.getByTestId('receipt').waitFor(BOUNDED)
    assert.deepEqual(problems, [])
    await page.close()
  })

  test('a promotion switched on: the refusal\'s own words, both tickets kept, the free unit given', async () => {
    const { page, problems } = await counterPage(door, { role: 'owner' })
    await twoTickets(page)
    const couscous = await product(page, COUSCOUS)
    const level = couscous.barcode_levels.find(([code]) => code === COUSCOUS)[1]
    const today = new Date(Date.now() + 3_600_000).toISOString().slice(0, 10)
    const saved = await call(page, 'hub_save_promotion', { form: { id: '', product: couscous.id, level, buy: '2', free: '1', from: today, until: '', active: true } })
    assert.ok('ok' in saved, JSON.stringify(saved.err))
    await pay(page)
    await page.getByTestId('catalogue-notice').waitFor(BOUNDED)
    const notice = await page.getByTestId('catalogue-notice').locator('span').innerText()
    assert.ok(/gratuites|catalogue/.test(notice), notice)
    assert.equal(await page.getByTestId('qty').first().inputValue(), '2')
    assert.equal(await page.getByTestId('held-1').count(), 1)
    await pay(page)
    await page.getByTestId('receipt').waitFor(BOUNDED)
    assert.match(await page.getByTestId('receipt-lines').innerText(), /Gratuit/)
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('counter-time: the next customer during a held send', () => {
  for (const lang of ['fr', 'ar', 'en']) {
    test(`${lang}: the next code and F10 during the send open the next payment, no sheet over it, the cash typed taken`, async () => {
      const { page, problems } = await counterPage(door, { role: 'cashier', lang })
      await withPrints(page)
      await scan(page, COUSCOUS)
      await untilLines(page, 1)
      const sale = await holdFirst(page, 'hub_validate_sale')
      await pay(page)
      await sale.seen
      await typeAt(page, `${MILK}\n`, 8)
      await page.keyboard.press('F10')
      await page.getByTestId('waiting-code').waitFor(BOUNDED)
      sale.release()
      await page.getByTestId('pay-cash').waitFor(BOUNDED)
      assert.equal(await page.getByTestId('receipt').count(), 0, 'no sheet over the payment')
      await page.waitForFunction(() => window.__prints.length === 1, null, BOUNDED)
      await page.keyboard.type('1000')
      assert.equal(await page.getByTestId('pay-cash').inputValue(), '1000', 'the cash typed is in its field')
      await page.getByTestId('pay-change').waitFor(BOUNDED)
      await page.keyboard.press('F10')
      await page.getByTestId('receipt').waitFor(BOUNDED)
      assert.match(await page.getByTestId('receipt-lines').innerText(), /Lait|حليب|Milk/i)
      assert.deepEqual(problems, [])
      await page.close()
    })
  }

  test('three codes typed at a scanner\'s pace as the answer comes back all reach the next ticket, each time', async () => {
    const { page, problems } = await counterPage(door, { role: 'cashier' })
    for (let round = 0; round < 6; round++) {
      await scan(page, COUSCOUS)
      await untilLines(page, 1)
      const sale = await holdFirst(page, 'hub_validate_sale')
      await pay(page)
      await sale.seen
      // The answer let go while a code is half typed, at a different key each round.
      const codes = `${MILK}\n${LENTILS}\n${COUSCOUS}\n`
      const at = 5 + round * 5
      await typeAt(page, codes.slice(0, at), 8)
      sale.release()
      await typeAt(page, codes.slice(at), 8)
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="line"]').length === 3 || document.querySelector('[data-testid="counter-message"][role="alert"]'), null, BOUNDED)
      assert.equal(await page.getByTestId('line').count(), 3, `round ${round}: the counter says ${await said(page)}`)
      await page.unroute('**/ipc/hub_validate_sale')
      await pay(page)
      await page.getByTestId('receipt').waitFor(BOUNDED)
      await page.getByTestId('receipt-close').click()
      await untilLines(page, 0)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })
})

test('counter-time: a van\'s sale sent again after a reload leaves the counter\'s own stock as the books hold it', async () => {
  const { van, own, product: water } = await loadVan(door, WATER, 5)
  const { page, problems } = await counterPage(door, { role: 'manager' })
  await page.getByTestId('sell-from').selectOption(van.id)
  await page.waitForFunction((v) => document.querySelector('[data-testid="sell-from"]')?.value === v, van.id, BOUNDED)
  await scan(page, WATER)
  await untilLines(page, 1)
  let posted = 0
  await page.route('**/ipc/hub_validate_sale', async (route) => {
    if (posted++ > 0) return route.continue()
    await route.fetch() // posted from the van, the answer lost
    await route.abort('failed')
  })
  await pay(page)
  await page.waitForFunction(() => document.querySelector('[data-testid="counter-message"]')?.textContent.includes('F10'), null, BOUNDED)
  // Back on the counter's own depot after a reload: the sale is sent again there.
  await page.reload()
  await page.getByTestId('receipt').waitFor(BOUNDED)
  await page.getByTestId('receipt-close').click()
  const depot = Number((await call(page, 'hub_warehouse_stock')).ok.find((r) => r.product === water.id).by.find(([w]) => w === own.id)[1])
  // A ticket of all the depot holds reads OK: the van's four left were not taken for the depot's.
  await scan(page, WATER)
  await untilLines(page, 1)
  await page.getByTestId('qty').first().fill(String(depot))
  await page.getByTestId('qty').first().press('Enter')
  await page.waitForFunction((n) => document.querySelector('[data-testid="qty"]')?.value === n, String(depot), BOUNDED)
  assert.doesNotMatch(await page.getByTestId('line').first().innerText(), /Manque/)
  assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_|net::/.test(p)), [])
  await page.close()
})
