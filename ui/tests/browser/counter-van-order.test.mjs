// field: a van's order put to the counter through the fake relay sells from
// the van; once its sale is posted, or the order detached, the counter sells
// from where it sold before, and the next walk-in customer's goods leave
// from the counter's own depot, not from the van.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startFakeRelay } from '../../../tests/relay/fake/fake_relay.mjs'
import { loadVan } from './counter-support.mjs'
import { counterPage, doorCall, scan, shot, startDemoDoor } from './demo-door.mjs'

let relay, door
before(async () => {
  relay = await startFakeRelay()
  door = await startDemoDoor('counter-van-order', { relay })
})
after(async () => {
  await door?.stop()
  relay?.stop()
})

const BOUNDED = { timeout: 120_000 }
const WATER = '6130000000011'
const ID = (n) => `01890a5d-ac96-774b-bcce-${String(n).padStart(12, '0')}`
const untilLines = (page, n) => page.waitForFunction((k) => document.querySelectorAll('[data-testid="line"]').length === k, n, BOUNDED)

// What each warehouse holds of the product.
async function held(product) {
  const row = (await doorCall(door, 'hub_warehouse_stock')).ok.find((r) => r.product === product)
  return Object.fromEntries(row.by)
}

async function payCash(page) {
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').waitFor(BOUNDED)
  await page.getByTestId('pay-cash').fill('5000')
  await page.getByTestId('pay-change').waitFor(BOUNDED)
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor(BOUNDED)
  await page.getByTestId('receipt-close').click()
}

test('field: after a van order is sold, or detached, the counter sells again from its own depot', async () => {
  const { van, own, product: water } = await loadVan(door, WATER, 10)
  const order = (n) => ({
    id: ID(n), phone: '0550 12 34 56', customer: `Client camion ${n}`, customer_id: null, online: false, van_id: van.id,
    collected: { method: 'none' }, note: '', lines: [{ product: water.id, level: 'bottle', count: '2' }], state: 'pending',
    received_at: '2026-01-05T08:00:00Z',
  })
  await relay.seed({ orders: [order(1), order(2)] })

  const { page, problems } = await counterPage(door, { role: 'owner' })
  const sellFrom = () => page.getByTestId('sell-from').inputValue()
  const toCounter = async (n) => {
    await page.click('nav.menu [data-screen="orders"]')
    await page.locator(`[data-order="${ID(n)}"] [data-testid="to-counter"]`).click()
    await page.getByTestId('order-banner').waitFor(BOUNDED)
    assert.equal(await sellFrom(), van.id, 'the order sells from its van')
  }
  const before = await held(water.id)

  // Sold: the van gives its two bottles, then the counter is back on its depot.
  await toCounter(1)
  await payCash(page)
  await page.waitForFunction(() => document.querySelector('[data-testid="sell-from"]')?.value === '', null, BOUNDED)
  await shot(page, 'counter-after-van-order-fr.png')
  await scan(page, WATER)
  await untilLines(page, 1)
  await payCash(page)
  let now = await held(water.id)
  assert.equal(Number(now[van.id]), Number(before[van.id]) - 2, 'the order left from the van')
  assert.equal(Number(now[own.id]), Number(before[own.id]) - 1, 'the walk-in sale left from the depot')

  // Detached: the counter is back on its depot at once, nothing sold.
  await toCounter(2)
  await page.getByTestId('order-banner').locator('button').click()
  await page.waitForFunction(() => document.querySelector('[data-testid="sell-from"]')?.value === '', null, BOUNDED)
  await untilLines(page, 0)
  await scan(page, WATER)
  await untilLines(page, 1)
  await payCash(page)
  now = await held(water.id)
  assert.equal(Number(now[van.id]), Number(before[van.id]) - 2)
  assert.equal(Number(now[own.id]), Number(before[own.id]) - 2)
  assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_|net::/.test(p)), [])
  await page.close()
})
