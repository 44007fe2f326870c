// Purchases, warehouses with the van count, promotions and variants on demo
// books: each main path with what the books answer afterwards, and a refusal
// shown with its text.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { artifacts, ownerPage, showScreen, startDemoDoor } from './sales-door.mjs'

let door
before(async () => (door = await startDemoDoor('goods')))
after(async () => door?.stop())

// Cost and on-hand compared as decimal texts, without floating point.
const thousandths = (t) => {
  const [w, f = ''] = t.replace('-', '').split('.')
  return (t.startsWith('-') ? -1n : 1n) * (BigInt(w) * 1000n + BigInt((f + '000').slice(0, 3)))
}

test('a supplier invoice raises on-hand and moves the average cost; the same invoice twice is refused', async () => {
  const { page, call, problems } = await ownerPage(door)
  const supplier = (await call('hub_partners', { kind: 'supplier' })).value.find((p) => p.active)
  const stockBefore = (await call('hub_stock')).value.rows
  const item = (await call('hub_catalogue')).value.items.find((p) => {
    const s = stockBefore.find((r) => r.product === p.id)
    return p.levels.length > 1 && s?.unit_cost && thousandths(s.on_hand) > 0n
  })
  const before = stockBefore.find((r) => r.product === item.id)
  const [level, per] = item.levels.at(-1)

  const sent = []
  page.on('request', (r) => r.url().endsWith('/ipc/hub_post_purchase') && sent.push(JSON.parse(r.postData()).form.command))
  await showScreen(page, 'purchases')
  await page.locator('[data-testid="purchase-supplier"] option', { hasText: supplier.name }).waitFor({ state: 'attached' })
  await page.selectOption('[data-testid="purchase-supplier"]', supplier.id)
  await page.fill('[data-testid="purchase-number"]', 'FA-2026-7781')
  await page.fill('[data-testid="purchase-total"]', '99 999,00')
  await page.selectOption('[data-testid="purchase-product"]', item.id)
  assert.equal(await page.inputValue('[data-testid="purchase-level"]'), level, 'the largest packaging is chosen')
  await page.fill('[data-testid="purchase-count"]', '10')
  // A price far above the current cost, so the average must rise.
  const price = String(Number(before.unit_cost) * Number(per) * 3 + 100)
  await page.fill('[data-testid="purchase-price"]', price)
  // A second, empty line is dropped before sending.
  await page.click('[data-testid="purchase-add"]')
  assert.equal(await page.locator('[data-testid="purchase-grip"]').count(), 2)
  await page.screenshot({ path: path.join(artifacts, 'purchases-fr.png') })
  await page.click('[data-testid="purchase-save"]')
  await page.locator('[data-testid="purchase-done"]').waitFor()
  assert.match(await page.locator('[data-testid="purchase-done"]').textContent(), /^Achat enregistré : \S+/)
  assert.equal(await page.locator('[data-testid="purchase-line"]').count(), 1, 'the form starts again')

  const afterRow = (await call('hub_stock')).value.rows.find((r) => r.product === item.id)
  assert.equal(thousandths(afterRow.on_hand) - thousandths(before.on_hand), 10n * thousandths(per))
  assert.ok(Number(afterRow.unit_cost) > Number(before.unit_cost), `cost ${before.unit_cost} → ${afterRow.unit_cost}`)

  // The same supplier's invoice number again.
  await page.selectOption('[data-testid="purchase-supplier"]', supplier.id)
  await page.fill('[data-testid="purchase-number"]', 'FA-2026-7781')
  await page.fill('[data-testid="purchase-total"]', '100,00')
  await page.selectOption('[data-testid="purchase-product"]', item.id)
  await page.fill('[data-testid="purchase-count"]', '1')
  await page.fill('[data-testid="purchase-price"]', '100')
  await page.click('[data-testid="purchase-save"]')
  assert.equal(await page.locator('[data-testid="purchase-error"]').textContent(), 'Cette facture de ce fournisseur est déjà enregistrée')
  // A retry after the refusal carries the same command id; the success had its own.
  await page.click('[data-testid="purchase-save"]')
  await page.waitForFunction(() => !document.querySelector('[data-testid="purchase-save"]').disabled)
  assert.equal(sent.length, 3)
  assert.equal(sent[1], sent[2])
  assert.notEqual(sent[0], sent[1])
  assert.deepEqual(problems, [])
  await page.close()
})

test('purchase lines dragged by their grip into the invoice’s order', async () => {
  const { page, call } = await ownerPage(door)
  const items = (await call('hub_catalogue')).value.items
  await showScreen(page, 'purchases')
  await page.locator(`[data-testid="purchase-product"] option[value="${items[2].id}"]`).waitFor({ state: 'attached' })
  assert.equal(await page.locator('[data-testid="purchase-grip"]').count(), 0, 'one line: no grip, no remove')
  assert.equal(await page.locator('[data-testid="purchase-remove"]').count(), 0)
  await page.click('[data-testid="purchase-add"]')
  await page.click('[data-testid="purchase-add"]')
  const products = page.locator('[data-testid="purchase-product"]')
  for (let i = 0; i < 3; i++) await products.nth(i).selectOption(items[i].id)
  await page.locator('[data-testid="purchase-grip"]').nth(2).dragTo(page.locator('[data-testid="purchase-line"]').nth(0))
  assert.deepEqual(await products.evaluateAll((els) => els.map((e) => e.value)), [items[2].id, items[0].id, items[1].id])
  await page.locator('[data-testid="purchase-remove"]').nth(0).click()
  await page.locator('[data-testid="purchase-remove"]').nth(0).click()
  assert.deepEqual(await products.evaluateAll((els) => els.map((e) => e.value)), [items[1].id])
  assert.equal(await page.locator('[data-testid="purchase-grip"]').count(), 0)
  await page.close()
})

test('a van counted back: the difference shows and the van holds what was found; a blank count is refused', async () => {
  const { page, call } = await ownerPage(door)
  const van = (await call('hub_warehouses')).value.find((w) => w.van && w.active)
  const sheet = (await call('hub_van_sheet', { van: van.id })).value
  assert.ok(sheet.length > 0, 'the demo van is loaded')
  await showScreen(page, 'warehouses')
  await page.selectOption('[data-testid="van-pick"]', van.id)
  const found = page.locator('[data-testid="van-found"]')
  await found.first().waitFor()
  assert.equal(await found.count(), sheet.length)
  await page.click('[data-testid="van-record"]')
  assert.equal(await page.locator('[data-testid="van-error"]').textContent(), 'Comptez chaque article du camion (0 s’il n’y en a plus)')

  // One unit missing on the first line, the rest as expected.
  for (let i = 0; i < sheet.length; i++) {
    const expected = Number(sheet[i].expected)
    await found.nth(i).fill(String(i === 0 ? expected - 1 : expected))
  }
  await page.click('[data-testid="van-record"]')
  const result = page.locator('[data-testid="van-result"] tr')
  await result.first().waitFor()
  assert.equal(await result.count(), sheet.length)
  assert.deepEqual(await result.first().locator('td').last().textContent(), '-1')
  assert.equal(await result.first().getAttribute('class'), 'differs')
  if (sheet.length > 1) assert.equal(await result.nth(1).locator('td').last().textContent(), '=')
  await page.screenshot({ path: path.join(artifacts, 'warehouses-fr.png') })
  const held = (await call('hub_warehouse_stock')).value.find((r) => r.product === sheet[0].product).by.find(([w]) => w === van.id)
  assert.equal(thousandths(held[1]), thousandths(sheet[0].expected) - 1000n)
  await page.close()
})

test('a transfer between depots moves the stock; an unreadable count is refused', async () => {
  const { page, call } = await ownerPage(door)
  const used = (await call('hub_warehouses')).value.filter((w) => w.active)
  const stock = (await call('hub_warehouse_stock')).value
  const held = (p, w) => thousandths(p.by.find(([id]) => id === w)?.[1] ?? '0')
  const product = stock.find((p) => p.levels.length && held(p, used[0].id) >= 2n * thousandths(p.levels.at(-1)[1]))
  assert.ok(product, 'the first warehouse holds two packages of some product')
  await showScreen(page, 'warehouses')
  const form = page.locator('[data-testid="transfer"]')
  await page.locator('[data-testid="warehouse-stock"] tbody tr').first().waitFor()
  assert.equal(await form.locator('[data-testid="transfer-from"]').inputValue(), used[0].id)
  assert.equal(await form.locator('[data-testid="transfer-to"]').inputValue(), used[1].id)
  await form.locator('[data-testid="transfer-add"]').selectOption(product.product)
  await form.locator('[data-testid="transfer-add"]').selectOption(product.product)
  assert.equal(await form.locator('[data-testid="transfer-line"]').count(), 1)
  await form.locator('[data-testid="transfer-count"]').fill('deux')
  await form.locator('[data-testid="transfer-move"]').click()
  assert.equal(await form.locator('[data-testid="transfer-error"]').textContent(), 'Quantité illisible pour ce conditionnement')
  await form.locator('[data-testid="transfer-count"]').fill('2')
  await form.locator('[data-testid="transfer-move"]').click()
  await form.locator('[role="status"]').waitFor()
  assert.equal(await form.locator('[role="status"]').textContent(), 'Transfert enregistré.')
  const per = thousandths(product.levels.at(-1)[1])
  const after = (await call('hub_warehouse_stock')).value.find((p) => p.product === product.product)
  assert.equal(held(product, used[0].id) - held(after, used[0].id), 2n * per)
  assert.equal(held(after, used[1].id) - held(product, used[1].id), 2n * per)
  await page.close()
})

test('a depot added, offered for selling, retired; a loaded van cannot be retired', async () => {
  const { page, call } = await ownerPage(door)
  const asked = []
  page.on('request', (r) => r.url().includes('/ipc/hub_set_counter_warehouse') && asked.push(r.url()))
  await showScreen(page, 'warehouses')
  const form = page.locator('[data-testid="warehouse-form"]')
  await form.locator('[data-testid="warehouse-entry"]').first().waitFor()
  await form.locator('[data-testid="warehouse-name"]').fill('Dépôt El Eulma')
  await form.locator('[data-testid="warehouse-save"]').click()
  const entry = form.locator('[data-testid="warehouse-entry"]', { hasText: 'Dépôt El Eulma' })
  await entry.waitFor()
  assert.ok((await call('hub_warehouses')).value.some((w) => w.name === 'Dépôt El Eulma' && w.active && !w.van))
  const headers = page.locator('[data-testid="warehouse-stock"] th')
  assert.ok((await headers.allTextContents()).some((h) => h.includes('Dépôt El Eulma')))

  // The restart is asked on the page; declined, nothing is asked of the books.
  let browserDialogs = 0
  page.on('dialog', (d) => (browserDialogs++, d.dismiss()))
  await entry.locator('button.sell').click()
  const asking = page.getByTestId('sell-here-dialog')
  assert.equal((await asking.locator('p').textContent()).trim(), 'L’application va redémarrer ; ce poste vendra depuis : Dépôt El Eulma')
  await page.keyboard.press('Escape')
  await asking.waitFor({ state: 'detached' })
  assert.equal(browserDialogs, 0)
  assert.deepEqual(asked, [])

  // Retired: no column any more, still listed, and can be brought back.
  await entry.locator('.bk-link').click()
  assert.equal(await form.locator('h2').textContent(), 'Modifier le dépôt')
  await form.locator('input[type="checkbox"]').uncheck()
  await form.locator('[data-testid="warehouse-save"]').click()
  await entry.locator('text=hors service').waitFor()
  assert.ok(!(await headers.allTextContents()).some((h) => h.includes('Dépôt El Eulma')))
  assert.equal(await entry.locator('button.sell').count(), 0)

  const van = (await call('hub_warehouses')).value.find((w) => w.van)
  await form.locator('[data-testid="warehouse-entry"]', { hasText: van.name }).locator('.bk-link').click()
  await form.locator('input[type="checkbox"]').uncheck()
  await form.locator('[data-testid="warehouse-save"]').click()
  assert.equal(await form.locator('[data-testid="warehouse-error"]').textContent(), 'Ce camion contient encore du stock : déchargez-le avant de le mettre hors service')
  await page.close()
})

test('a promotion rule saved and listed; an overlapping one refused', async () => {
  const { page, call } = await ownerPage(door)
  const existing = (await call('hub_promotions')).value
  const stock = (await call('hub_warehouse_stock')).value
  const free = stock.find((p) => p.levels.length > 0 && !existing.some((r) => r.product === p.product))
  await showScreen(page, 'promotions')
  await page.locator('[data-testid="promo-row"]').first().waitFor()
  assert.equal(await page.locator('[data-testid="promo-row"]').count(), existing.length)
  assert.equal(await page.inputValue('[data-testid="promo-buy"]'), '10')
  assert.equal(await page.inputValue('[data-testid="promo-free"]'), '1')
  await page.selectOption('[data-testid="promo-product"]', free.product)
  assert.equal(await page.inputValue('[data-testid="promo-level"]'), free.levels.at(-1)[0])
  await page.fill('[data-testid="promo-buy"]', '6')
  await page.click('[data-testid="promo-save"]')
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="promo-row"]').length === n, existing.length + 1)
  const rules = (await call('hub_promotions')).value
  const saved = rules.find((r) => r.product === free.product)
  assert.deepEqual([saved.buy, saved.free, saved.until, saved.active], ['6', '1', '', true])
  await page.screenshot({ path: path.join(artifacts, 'promotions-fr.png') })

  await page.selectOption('[data-testid="promo-product"]', free.product)
  await page.click('[data-testid="promo-save"]')
  assert.equal(await page.locator('[data-testid="promo-error"]').textContent(), 'Une autre règle couvre déjà ce conditionnement sur ces jours')
  await page.close()
})

test('variants made from sizes and colours; the same ones again refused', async () => {
  const { page, call } = await ownerPage(door)
  const model = (await call('hub_warehouse_stock')).value[0]
  await showScreen(page, 'variants')
  await page.locator(`[data-testid="variants-model"] option[value="${model.product}"]`).waitFor({ state: 'attached' })
  await page.selectOption('[data-testid="variants-model"]', model.product)
  await page.fill('[data-testid="variants-sizes"]', 'S, M;s')
  await page.fill('[data-testid="variants-colours"]', 'Noir')
  assert.equal(await page.locator('[data-testid="variants-preview"]').textContent(), '2 articles : S · Noir | M · Noir')
  await page.click('[data-testid="variants-create"]')
  assert.equal(await page.locator('[data-testid="variants-notice"]').textContent(), '2 variantes créées')
  const rows = (await call('hub_variants')).value.filter((v) => v.family === model.product && v.product !== model.product)
  assert.deepEqual(rows.map((v) => v.label_fr).sort(), ['M · Noir', 'S · Noir'])
  await page.locator('[data-testid="variants-family"] li').first().waitFor()
  await page.screenshot({ path: path.join(artifacts, 'variants-fr.png') })

  await page.selectOption('[data-testid="variants-model"]', model.product)
  await page.fill('[data-testid="variants-sizes"]', 'S')
  await page.fill('[data-testid="variants-colours"]', 'Noir')
  await page.click('[data-testid="variants-create"]')
  assert.equal(await page.locator('[data-testid="variants-error"]').textContent(), 'Ce modèle a déjà une de ces variantes')
  await page.close()
})

test('the screens in Arabic and English', async () => {
  // What each screen shows once the books have answered its load.
  const loaded = {
    purchases: '[data-testid="purchase-supplier"] option:not([value=""])',
    warehouses: '[data-testid="warehouse-stock"] tbody tr',
    promotions: '[data-testid="promo-product"] option:not([value=""])',
    variants: '[data-testid="variants-model"] option:not([value=""])',
  }
  for (const lang of ['ar', 'en']) {
    const { page, problems } = await ownerPage(door, lang)
    for (const screen of Object.keys(loaded)) {
      await showScreen(page, screen)
      await page.locator('.bk-screen h1').waitFor()
      await page.locator(loaded[screen]).first().waitFor({ state: 'attached' })
      await page.screenshot({ path: path.join(artifacts, `${screen}-${lang}.png`), fullPage: true })
    }
    assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr')
    if (lang === 'en') {
      await showScreen(page, 'purchases')
      assert.equal(await page.locator('.bk-screen h1').textContent(), 'Receiving a supplier invoice')
    }
    assert.deepEqual(problems, [])
    await page.close()
  }
})
