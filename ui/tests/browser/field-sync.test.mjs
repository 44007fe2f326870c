// The field's screens against the fake relay, at 1366 × 768 in the three
// languages: a send the relay refuses is listed on the sync screen, set aside
// or sent again, and its lane goes on; the van count names a van's order at
// the counter; the orders screen says an order served on another computer,
// and a van order on account past the customer's limit.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startFakeRelay } from '../../../tests/relay/fake/fake_relay.mjs'
import { must, openPage, openScreen, ownerAtWork, shot, speak, startDoor } from './field-support.mjs'
import { until } from './patience.mjs'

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
const LANGS = ['fr', 'ar', 'en']

// Inside the window, no wider than it: the dialog's and the badge's boxes.
async function inside(page, locator, what) {
  const box = await locator.boundingBox()
  assert.ok(box, `${what} is shown`)
  assert.ok(box.x >= 0 && box.x + box.width <= 1366 + 0.5, `${what} inside the window: ${JSON.stringify(box)}`)
}

test('a refused send is listed on the sync screen, set aside or sent again, and its lane goes on', async () => {
  const { page, problems } = await openPage(door)
  await page.setViewportSize({ width: 1366, height: 768 })
  await ownerAtWork(page)
  const customer = (
    await must(page, 'hub_save_partner', {
      form: { id: null, kind: 'customer', name: 'Épicerie Nour', phone: '', address: '', nif: '', nis: '', rc: '', ai: '', terms: 'unlimited', limit: null, active: true },
    })
  ).id
  const receipt = async () => {
    const command = await must(page, 'new_command_id')
    const paid = await must(page, 'hub_receive_payment', {
      form: { command, partner: customer, amount: '250.00', method: 'transfer', reference: 'V-1', bank: '', due: '' },
    })
    return { command, number: paid.number }
  }
  // The next push is refused for good: the receipt's, or one the books
  // queued before it. Rounds run every 15 s; the badge asks every 5 s.
  await relay.addSwitch({ match: '/v1/inbox', times: 1, status: 409, body: '{"error":"conflict"}' })
  await receipt()
  const badge = page.getByTestId('sync-badge')
  await badge.and(page.locator('.sync-conflict')).waitFor()
  for (const lang of LANGS) {
    await speak(page, lang)
    await badge.and(page.locator('.sync-conflict')).waitFor()
    const line = await badge.evaluate((el) => el.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(el).lineHeight))
    assert.ok(line, `${lang}: the badge takes one line`)
    await badge.click()
    const screen = page.getByTestId('sync-screen')
    await screen.getByTestId('refused-entry').first().waitFor()
    await inside(page, screen, `${lang}: the sync screen`)
    assert.match(await screen.getByTestId('refused-entry').first().innerText(), /409/)
    await shot(page, `sync-screen-${lang}`)
    await page.keyboard.press('Escape')
  }
  await speak(page, 'fr')

  // Set aside: two clicks, and the entry is gone for good.
  await badge.click()
  const screen = page.getByTestId('sync-screen')
  const aside = screen.getByTestId('set-aside').first()
  await aside.click()
  assert.equal(await aside.innerText(), 'Confirmer : mettre de côté')
  await aside.click()
  await screen.getByTestId('sync-none').waitFor()
  await page.keyboard.press('Escape')
  await badge.and(page.locator(':not(.sync-conflict)')).waitFor()

  // A receipt refused in its turn, then sent again once the relay takes it.
  await until(async () => (await relay.requests()).length > 0 && !(await must(page, 'hub_sync_status')).pending, 'the lane drained', async () => JSON.stringify(await must(page, 'hub_sync_status')), 200)
  await relay.addSwitch({ match: '/v1/inbox', times: 1, status: 409, body: '{"error":"conflict"}' })
  const { command, number } = await receipt()
  await badge.and(page.locator('.sync-conflict')).waitFor()
  await badge.click()
  const row = screen.getByTestId('refused-entry').first()
  await row.waitFor()
  assert.match(await row.innerText(), /Encaissement client/)
  assert.ok((await row.innerText()).includes(number), await row.innerText())
  await row.getByTestId('resend').click()
  await screen.getByTestId('sync-none').waitFor()
  await page.keyboard.press('Escape')
  const sent = async () => (await relay.state()).inbox.some((m) => m.command_id === command)
  await until(sent, 'the receipt sent again reaches the relay', async () => (await relay.state()).inbox.length, 200)
  assert.deepEqual(problems, [])
  await page.close()
})

test('the van count names a van order at the counter', async () => {
  const { page, problems } = await openPage(door)
  await page.setViewportSize({ width: 1366, height: 768 })
  await must(page, 'hub_save_warehouse', { form: { id: '', name: 'Camion 7', active: true, van: true } })
  const van = (await must(page, 'hub_warehouses')).find((w) => w.name === 'Camion 7').id
  const product = (await must(page, 'hub_catalogue')).items[0]
  await relay.seed({
    orders: [{
      id: ID(41), phone: '0550 12 34 56', customer: 'Superette El Baraka', customer_id: null, online: false, van_id: van,
      collected: { method: 'cash', amount: '120.00' }, note: '', lines: [{ product: product.id, level: product.levels[0][0], count: '2' }],
      state: 'pending', received_at: new Date().toISOString(),
    }],
  })
  await must(page, 'hub_claim_order', { order: ID(41), van })
  for (const lang of LANGS) {
    await speak(page, lang)
    await openScreen(page, 'warehouses')
    await page.getByTestId('van-pick').selectOption(van)
    const named = page.getByTestId('van-open-orders')
    await named.waitFor()
    assert.match(await named.innerText(), /Superette El Baraka/)
    assert.ok((await named.innerText()).includes(lang === 'ar' ? product.name_ar || product.name_fr : product.name_fr), lang)
    await inside(page, named, `${lang}: the van's orders`)
    await named.scrollIntoViewIfNeeded()
    await shot(page, `van-open-orders-${lang}`)
  }
  await speak(page, 'fr')
  await must(page, 'hub_close_order', { order: ID(41), end: { released: true } })
  assert.deepEqual(problems, [])
  await page.close()
})

test('orders: one served on another computer, one van order on account past the limit', async () => {
  const { page, problems } = await openPage(door)
  await page.setViewportSize({ width: 1366, height: 768 })
  const van = (await must(page, 'hub_warehouses')).find((w) => w.van)?.id ?? ID(99)
  const product = (await must(page, 'hub_catalogue')).items[0]
  const customer = (
    await must(page, 'hub_save_partner', {
      form: { id: null, kind: 'customer', name: 'Kiosque Amel', phone: '', address: '', nif: '', nis: '', rc: '', ai: '', terms: 'limit', limit: '100.00', active: true },
    })
  ).id
  const order = (n, extra) => ({
    id: ID(n), phone: '0550 12 34 56', customer: `Client ${n}`, customer_id: null, online: false, van_id: null, collected: null,
    note: '', lines: [{ product: product.id, level: product.levels[0][0], count: '3' }], state: 'pending', received_at: new Date().toISOString(), ...extra,
  })
  await relay.seed({
    orders: [order(51), order(52, { customer: 'Kiosque Amel', customer_id: customer, van_id: van, collected: { method: 'none', amount: '180.00' } })],
  })
  // The relay answers the claim with a sale these books never made.
  await relay.addSwitch({
    match: `/v1/orders/${ID(51)}/claim`, times: -1, status: 200, body: '{"state":"served","sale_number":"VAN-7-000311"}',
    headers: { 'Content-Type': 'application/json' },
  })
  const said = {
    fr: 'Déjà servie sur un autre poste : vente VAN-7-000311',
    ar: 'خُدمت على جهاز آخر: البيع VAN-7-000311',
    en: 'Already served on another computer: sale VAN-7-000311',
  }
  for (const lang of LANGS) {
    await speak(page, lang)
    await openScreen(page, 'orders')
    await page.locator(`[data-order="${ID(51)}"] [data-testid="to-counter"]`).click()
    const info = page.getByTestId('info')
    await info.waitFor()
    assert.equal(await info.innerText(), said[lang])
    const hint = page.locator(`[data-order="${ID(52)}"] [data-testid="over-limit"]`)
    await hint.waitFor()
    await inside(page, hint, `${lang}: the limit's hint`)
    await shot(page, `orders-field-${lang}`)
  }
  await relay.clearSwitches()
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})

test('cloud settings pasted by hand: a token with a line break is taken, an address without https is named', async () => {
  const said = {
    fr: ['Adresse du cloud à corriger', 'cloud_url dans hub-config.json doit commencer par https://'],
    ar: ['عنوان السحابة يحتاج تصحيحًا', 'cloud_url في hub-config.json'],
    en: ['Cloud address to fix', 'cloud_url in hub-config.json must start with https://'],
  }
  const pasted = await startDoor({ relay: { address: relay.address, token: `${relay.token}\n` } })
  const unfit = await startDoor({ relay: { address: relay.address.replace('http://', ''), token: relay.token } })
  try {
    // The token is taken without its line break: the relay hears from this hub.
    const { page: first } = await openPage(pasted)
    await first.getByTestId('sync-badge').and(first.locator('.sync-online, .sync-syncing')).waitFor()
    await first.close()
    const { page, problems } = await openPage(unfit)
    await page.setViewportSize({ width: 1366, height: 768 })
    for (const lang of LANGS) {
      // Nobody is logged in yet: the badge shows from the first screen on.
      await page.evaluate((l) => localStorage.setItem('korva-locale', l), lang)
      await page.reload()
      const badge = page.getByTestId('sync-badge')
      await badge.and(page.locator('.sync-unfit_url')).waitFor()
      assert.match(await badge.innerText(), new RegExp(`^${said[lang][0]}`), lang)
      assert.ok((await badge.getAttribute('title')).includes(said[lang][1]), `${lang}: ${await badge.getAttribute('title')}`)
      assert.ok((await badge.getAttribute('title')).includes('sync.log'), lang)
      const line = await badge.evaluate((el) => el.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(el).lineHeight))
      assert.ok(line, `${lang}: the badge takes one line`)
      await inside(page, badge, `${lang}: the badge`)
      await shot(page, `sync-badge-unfit-${lang}`)
    }
    assert.deepEqual(problems, [])
    await page.close()
  } finally {
    await pasted.stop()
    await unfit.stop()
  }
})
