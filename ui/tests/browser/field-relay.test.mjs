// The field screens against the fake relay: a collection received posts its
// receipt in the books and is told to the relay, one past the books' ceiling
// is said to be; an order refused or put to
// the counter changes state at the relay; a phone is paired with its QR and
// revoked; a captured document's figures reach the relay; each refusal shown
// with its text.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startFakeRelay } from '../../../tests/relay/fake/fake_relay.mjs'
import { must, openPage, openScreen, ownerAtWork, startDoor } from './field-support.mjs'
import { until } from './patience.mjs'

// The books' business day (UTC+1): a collection is booked on no later day, nor a week back.
const today = () => new Date(Date.now() + 3_600_000).toISOString().slice(0, 10)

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

test('a field collection received at the office posts its receipt and is told to the relay', async () => {
  const { page, problems } = await openPage(door)
  await ownerAtWork(page)
  const customer = (
    await must(page, 'hub_save_partner', {
      form: { id: null, kind: 'customer', name: 'Épicerie Nour', phone: '', address: '', nif: '', nis: '', rc: '', ai: '', terms: 'unlimited', limit: null, active: true },
    })
  ).id
  const collection = (n, customerId, amount) => ({
    id: ID(n), phone: '0661 00 11 22', customer_id: customerId, customer: 'Épicerie Nour', amount, taken_on: today(),
    method: { kind: 'cash' }, note: '', state: 'pending', received_at: '2026-01-05T09:00:00Z',
  })
  await relay.seed({
    collections: [collection(1, customer, '1500.00'), collection(2, ID(99), '200.00'), collection(3, customer, '90000000000000000.00')],
  })
  await openScreen(page, 'collections')
  const card = (n) => page.locator(`[data-collection="${ID(n)}"]`)
  await card(1).locator('[data-testid="receive"]').click()
  await page.locator('[data-testid="notice"]').waitFor()
  // The notice names the customer and the method, never the receipt's id.
  const notice = (await page.locator('[data-testid="notice"]').textContent()).replace('Reçu : ', '')
  assert.equal(notice, 'Épicerie Nour · Espèces')
  const state = await relay.state()
  assert.equal(state.collections.find((c) => c.id === ID(1)).state, 'received')
  const number = state.collections.find((c) => c.id === ID(1)).receipt_number
  assert.match(number, /\d/)
  const statement = await must(page, 'hub_statement', { partner: customer })
  assert.ok(statement.some((l) => l.reference === number && l.credit.startsWith('1500')), JSON.stringify(statement))
  await page.locator(`[data-testid="handled"] [data-collection="${ID(1)}"]`).waitFor()

  await card(2).locator('[data-testid="receive"]').click()
  await page.locator('[data-testid="action-error"]').waitFor()
  assert.equal(await page.locator('[data-testid="action-error"]').textContent(), 'Client inconnu de ce poste')

  // Past the books' ceiling: said as such, and left at the relay.
  await card(3).locator('[data-testid="receive"]').click()
  await page.locator('[data-testid="action-error"]', { hasText: 'trop grand' }).waitFor()
  assert.equal(
    await page.locator('[data-testid="action-error"]').textContent(),
    'Montant trop grand : les livres n’acceptent pas plus de 100\u202f000\u202f000\u202f000,00\u00a0DA',
  )
  assert.equal((await relay.state()).collections.find((c) => c.id === ID(3)).state, 'pending')
  assert.deepEqual(problems, [])
  await page.close()
})

test('orders: one refused with its reason, one claimed for the counter, one claimed elsewhere', async () => {
  const { page, problems } = await openPage(door)
  const product = (await must(page, 'hub_catalogue')).items[0]
  const order = (n, extra = {}) => ({
    id: ID(10 + n), phone: '0550 12 34 56', customer: `Client ${n}`, customer_id: null, online: false, van_id: null, collected: null,
    note: '', lines: [{ product: product.id, level: product.levels[0][0], count: '2' }], state: 'pending', received_at: '2026-01-05T08:00:00Z', ...extra,
  })
  await relay.seed({ orders: [order(1), order(2), order(3, { claimed_elsewhere: true })] })
  await openScreen(page, 'orders')
  const card = (n) => page.locator(`[data-order="${ID(10 + n)}"]`)
  await card(1).locator('[data-testid="refuse"]').click()
  await card(1).locator('input[name="closing"]').fill('Client absent')
  await card(1).locator('[data-testid="closing-confirm"]').click()
  await page.locator(`[data-testid="handled"] [data-order="${ID(11)}"]`).waitFor()
  let state = await relay.state()
  assert.deepEqual(
    [state.orders[0].state, state.orders[0].reason],
    ['refused', 'Client absent'],
  )

  await card(3).locator('[data-testid="to-counter"]').click()
  await page.locator('[data-testid="action-error"]').waitFor()
  assert.equal(await page.locator('[data-testid="action-error"]').textContent(), 'Un autre poste est en train de servir cette commande')

  // Put to the counter: claimed at the relay, and the counter is shown.
  await card(2).locator('[data-testid="to-counter"]').click()
  await expectState(ID(12), 'receiving')
  await page.locator('nav.menu [data-screen="counter"][aria-current="page"]').waitFor()
  await page.waitForFunction((name) => document.querySelector('main')?.textContent?.includes(name), product.name_fr)
  assert.deepEqual(problems, [])
  await page.close()
})

// The relay is told from the program's own round: waited for, not timed.
async function expectState(id, wanted) {
  const state = async () => (await relay.state()).orders.find((x) => x.id === id).state
  await until(async () => (await state()) === wanted, `order ${id} ${wanted} at the relay`, state, 100)
}

// A 2 × 2 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64')

test('a phone paired with the QR and revoked; a captured document entered', async () => {
  const { page, problems } = await openPage(door)
  await relay.seed({ phones: [{ id: ID(20), name: 'Samsung A14', revoked: false }] })
  await openScreen(page, 'phones')
  await page.click('[data-testid="new-code"]')
  const box = page.locator('[data-testid="code-box"]')
  await box.waitFor()
  assert.equal(await box.locator('[data-testid="code"]').textContent(), 'PAIR-0001')
  assert.ok((await box.locator('.qr svg').count()) === 1, 'the QR drawing shows')
  const revoke = page.locator(`[data-phone="${ID(20)}"] [data-testid="revoke"]`)
  await revoke.click()
  await revoke.click()
  await page.locator(`[data-phone="${ID(20)}"].revoked`).waitFor()
  assert.equal((await relay.state()).phones[0].revoked, true)

  await relay.setPhoto(ID(30), 'image/png', new Uint8Array(PNG))
  await relay.seed({
    captures: [{ id: ID(30), type: 'supplier_invoice', status: 'needs_review', received_at: '2026-01-05T10:00:00Z', result: { supplier_name: 'Sarl Atlas', number: 'F-118', date: '2026-01-04', net: '1000.00', vat: '190.00', total: '1190.00' }, issues: null, foreign_currency: false }],
  })
  await openScreen(page, 'entry')
  await page.click(`[data-capture="${ID(30)}"]`)
  await page.locator('[data-testid="photo"]').waitFor()
  assert.ok(await page.locator('[data-testid="photo"]').evaluate((img) => img.decode().then(() => img.naturalWidth === 2)))
  await page.locator('[data-testid="entry-form"] button[type="submit"]').click()
  await page.locator('[data-testid="entered"]').waitFor()
  const put = (await relay.requests()).filter((r) => r.method === 'PUT' && r.path.includes('/entry')).at(-1)
  const { supplier_name, number, date, net, vat, total } = put.body
  assert.deepEqual({ supplier_name, number, date, net, vat, total }, { supplier_name: 'Sarl Atlas', number: 'F-118', date: '2026-01-04', net: '1000.00', vat: '190.00', total: '1190.00' })
  assert.deepEqual(problems, [])
  await page.close()
})

test('settings with the relay: an accountant code, the journal checked against the cloud', async () => {
  const { page, problems } = await openPage(door)
  await openScreen(page, 'settings')
  await page.click('[data-testid="accountant-invite"]')
  await page.locator('[data-testid="accountant-code"]').waitFor()
  await page.click('[data-testid="verify"]')
  const result = page.locator('[data-testid="integrity-result"]')
  await result.waitFor()
  assert.match(await result.textContent(), /Aucune modification détectée · \d+ lignes vérifiées/)
  assert.deepEqual(problems, [])
  await page.close()
})
