// The owner's and the manager's screens on demo books where they went wrong:
// a barcode scanned into a purchase quantity, the delivery note of a customer
// holding crates, the manager's menu, the expense form's refusals, a product
// saved from two stations, and a column of sizes pasted into the variants.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { doorCall, openScreen, shot } from './demo-door.mjs'
import { hub, showScreen, startDemoDoor } from './sales-door.mjs'

let door
before(async () => (door = await startDemoDoor('screens-faults')))
after(async () => door?.stop())

async function page(role = 'owner', lang = 'fr') {
  const opened = await openScreen(door, { role, lang })
  await opened.page.setViewportSize({ width: 1366, height: 768 })
  return { ...opened, call: hub(opened.page) }
}

test('a barcode scanned into a purchase quantity is refused and nothing is posted', async () => {
  const { page: p, call, problems } = await page()
  const supplier = (await call('hub_partners', { kind: 'supplier' })).value.find((s) => s.active)
  const item = (await call('hub_catalogue')).value.items[0]
  const onHand = async () => (await call('hub_stock')).value.rows.find((r) => r.product === item.id).on_hand
  const before = await onHand()
  const posted = []
  p.on('response', (r) => r.url().endsWith('/ipc/hub_post_purchase') && posted.push(r))

  await showScreen(p, 'purchases')
  await p.locator('[data-testid="purchase-supplier"] option', { hasText: supplier.name }).waitFor({ state: 'attached' })
  await p.selectOption('[data-testid="purchase-supplier"]', supplier.id)
  await p.fill('[data-testid="purchase-number"]', 'FA-SCAN-1')
  await p.fill('[data-testid="purchase-total"]', '10')
  await p.selectOption('[data-testid="purchase-product"]', item.id)
  await p.selectOption('[data-testid="purchase-level"]', item.levels[0][0])
  await p.fill('[data-testid="purchase-count"]', '6139990000127')
  await p.fill('[data-testid="purchase-price"]', '10')
  await p.click('[data-testid="purchase-save"]')
  const error = p.locator('[data-testid="purchase-error"]')
  await error.waitFor()
  assert.equal(await error.textContent(), 'Quantité non valable pour ce conditionnement')
  assert.equal(await p.locator('[data-testid="purchase-done"]').count(), 0)
  assert.equal(posted.length, 1, 'the books were asked, and refused')
  assert.equal(await onHand(), before)
  await shot(p, 'screens-faults-purchase-scan-fr.png')
  assert.deepEqual(problems, [])
  await p.close()
})

test('the delivery note of a customer holding crates prints with its crate line', async () => {
  const { page: p, call, problems } = await page()
  const day = new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Algiers' }).format(new Date())
  const rows = (await call('hub_deliveries', { from: day, to: day })).value
  const holding = rows.find((d) => d.customer_holds.length > 0 && d.status !== 'cancelled')
  assert.ok(holding, 'the demo plans a delivery today for a customer holding returnables')
  const [crate, count] = holding.customer_holds[0]

  await showScreen(p, 'deliveries')
  await p.locator('.board').waitFor()
  const printed = p.evaluate(() => new Promise((r) => addEventListener('korvane-print', (e) => r(e.detail), { once: true })))
  await p.locator(`.card[data-key="${holding.id}"] [data-testid="print-note"]`).click()
  await p.locator('[data-testid="receipt"]').waitFor()
  const text = await printed
  assert.match(text, /BON DE LIVRAISON/)
  assert.ok(text.includes(`Consignes chez le client : ${crate}`), text)
  assert.match(text, new RegExp(`Consignes chez le client : ${crate}.*\\b${count}\\b`))
  assert.equal(await p.locator('[data-testid="error"]').count(), 0)
  await shot(p, 'screens-faults-delivery-note-fr.png')
  assert.deepEqual(problems, [])
  await p.close()
})

test('the settings are in the owner’s menu only', async () => {
  const entries = async (role) => {
    const { page: p, problems } = await page(role)
    const keys = await p.locator('nav.menu [data-screen]').evaluateAll((a) => a.map((e) => e.dataset.screen))
    assert.deepEqual(problems, [])
    await p.close()
    return keys
  }
  const owner = await entries('owner')
  const manager = await entries('manager')
  assert.ok(owner.includes('settings'))
  assert.ok(!manager.includes('settings'), manager.join(' '))
  assert.deepEqual(manager, owner.filter((k) => k !== 'settings'), 'the manager keeps every other entry')
})

test('a cheque expense without a due date is refused with a sentence in each language', async () => {
  const texts = {
    fr: 'Date d’échéance manquante ou non valable',
    ar: 'تاريخ الاستحقاق ناقص أو غير صالح',
    en: 'Due date missing or invalid',
  }
  for (const [lang, text] of Object.entries(texts)) {
    const { page: p, call, problems } = await page('owner', lang)
    const month = new Date().toISOString().slice(0, 7)
    const count = (await call('hub_expenses', { month })).value.length
    await showScreen(p, 'expenses')
    await p.locator('[data-testid="expense-form"]').waitFor()
    await p.fill('[data-testid="expense-label"]', 'Gasoil')
    await p.fill('[data-testid="expense-amount"]', '1500')
    await p.selectOption('[data-testid="expense-method"]', 'cheque')
    await p.fill('[data-testid="expense-reference"]', '0012345')
    await p.fill('[data-testid="expense-bank"]', 'CPA')
    await p.click('[data-testid="expense-save"]')
    const alert = p.locator('[data-testid="expense-form"] [role="alert"]')
    await alert.waitFor()
    assert.equal(await alert.textContent(), text)
    assert.equal((await call('hub_expenses', { month })).value.length, count)
    await shot(p, `screens-faults-expense-due-${lang}.png`)
    assert.deepEqual(problems, [])
    await p.close()
  }
})

test('a product saved from another station meanwhile: the save is refused and the form shows the current values', async () => {
  const { page: p, call, problems } = await page()
  const item = (await call('hub_catalogue')).value.items.find((i) => i.prices.length > 0)
  await showScreen(p, 'stock')
  await p.locator(`tr[data-product="${item.id}"] [data-testid="product-edit"]`).click()
  const form = p.locator('[data-testid="product-form"]')
  await form.waitFor()

  // The other station sets a new price on the first break.
  const other = (await doorCall(door, 'hub_catalogue')).ok.items.find((i) => i.id === item.id)
  const newPrice = (Number(other.prices[0].unit) + 7).toFixed(2)
  const levels = other.levels.map(([code, per]) => ({ code, per, barcode: '' }))
  const saved = await doorCall(door, 'hub_save_product', {
    form: {
      id: other.id, name_fr: other.name_fr, name_ar: other.name_ar, vat: other.vat, decimal: other.decimal, levels,
      prices: other.prices.map((b, i) => ({ ...b, unit: i === 0 ? newPrice : b.unit })),
      extra_barcodes: other.barcode_levels, minimum: other.minimum ?? '', returnables: other.returnables ?? [],
    },
  })
  assert.equal(saved.ok, item.id)

  // Here a new minimum on the form opened before.
  await form.locator('[data-testid="minimum"]').fill('999')
  await form.locator('[data-testid="product-save"]').click()
  const error = form.locator('[data-testid="product-error"]')
  await error.waitFor()
  assert.equal(await error.textContent(), 'Cet article a été modifié ailleurs entre-temps : voici ses valeurs actuelles, refaites vos changements')
  await p.waitForFunction(
    (price) => document.querySelector('[data-testid="price-unit"]')?.value === price,
    newPrice,
  )
  assert.equal(await form.locator('[data-testid="minimum"]').inputValue(), other.minimum ?? '')

  const stored = (await call('hub_catalogue')).value.items.find((i) => i.id === item.id)
  assert.equal(stored.prices[0].unit, newPrice, 'the other station’s price is kept')
  assert.equal(stored.minimum, other.minimum, 'the stale form wrote nothing')

  // Saved again from the current values, it goes through.
  await form.locator('[data-testid="minimum"]').fill('999')
  await form.locator('[data-testid="product-save"]').click()
  await form.waitFor({ state: 'detached' })
  const again = (await call('hub_catalogue')).value.items.find((i) => i.id === item.id)
  assert.equal(again.minimum, '999')
  assert.equal(again.prices[0].unit, newPrice)
  assert.deepEqual(problems, [])
  await p.close()
})

test('a column of sizes pasted into the variants makes one variant per line', async () => {
  const { page: p, problems } = await page()
  await showScreen(p, 'variants')
  const model = p.locator('[data-testid="variants-model"] option:not([value=""])').first()
  await model.waitFor({ state: 'attached' })
  await p.selectOption('[data-testid="variants-model"]', await model.getAttribute('value'))
  await p.focus('[data-testid="variants-sizes"]')
  await p.keyboard.insertText('40\n41\n42\n')
  await p.focus('[data-testid="variants-colours"]')
  await p.keyboard.insertText('Noir\r\nBlanc')
  const preview = p.locator('[data-testid="variants-preview"]')
  await preview.waitFor()
  assert.equal(await preview.textContent(), '6 articles : 40 · Noir | 40 · Blanc | 41 · Noir | 41 · Blanc | 42 · Noir | 42 · Blanc')
  await shot(p, 'screens-faults-variants-fr.png')
  assert.deepEqual(problems, [])
  await p.close()
})
