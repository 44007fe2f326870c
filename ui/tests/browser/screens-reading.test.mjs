// The owner's screens and printed sheets as the owner reads them, on demo
// books: no record id anywhere, every column of the lists in view, counts
// and packaging names on the invoice, the run sheet's title and walk-in
// line, dates and rates in the language's form, and one frame for every
// screen's heading.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { doorCall, openScreen, shot, startDemoDoor } from './demo-door.mjs'

const RECORD_ID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i
const ISO_DAY = /\d{4}-\d{2}-\d{2}/

let door
before(async () => {
  door = await startDemoDoor('screens-reading')
})
after(async () => door?.stop())

async function ownerOn(screen, lang = 'fr') {
  const opened = await openScreen(door, { lang, screen })
  await opened.page.setViewportSize({ width: 1366, height: 768 })
  return opened
}

const show = (page, screen) => page.click(`nav.menu [data-screen="${screen}"]`)

// Answers a command with the core's own answer changed by `change`.
function tamper(page, name, change) {
  return page.route(new RegExp(`/ipc/${name}$`), async (route) => {
    const response = await route.fetch()
    const envelope = await response.json()
    if (envelope.ok) envelope.value = change(envelope.value, JSON.parse(route.request().postData() || '{}'))
    await route.fulfill({ response, body: JSON.stringify(envelope) })
  })
}

// Answers a command with a fixed value, without the core.
const answer = (page, name, value) =>
  page.route(new RegExp(`/ipc/${name}$`), (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value }) }),
  )

const nextPrint = (page) =>
  page.evaluate(() => new Promise((resolve) => addEventListener('korvane-print', (e) => resolve(e.detail), { once: true })))

const mainText = (page) => page.locator('main').innerText()

test('no screen and no printed sheet shows a record id', async () => {
  const { page, problems } = await ownerOn('partners')
  const customers = (await doorCall(door, 'hub_partners', { kind: 'customer' })).ok
  const cheques = (await doorCall(door, 'hub_cheques')).ok
  const byReceipt = cheques.find((c) => RECORD_ID.test(c.origin))
  assert.ok(byReceipt, 'the demo books hold a cheque received on account')
  const holder = customers.find((c) => c.name === byReceipt.customer_name)
  const statement = (await doorCall(door, 'hub_statement', { partner: holder.id })).ok
  assert.ok(statement.some((r) => RECORD_ID.test(r.reference)), 'the books key the payments by id')

  // The account panel and the printed statement.
  await page.locator(`tr[data-partner="${holder.id}"] [data-testid="partner-account"]`).click()
  const panel = page.locator('[data-testid="partner-account-panel"]')
  await panel.locator('[data-testid="statement"] tbody tr').first().waitFor()
  const panelText = await panel.innerText()
  assert.doesNotMatch(panelText, RECORD_ID)
  assert.match(panelText, new RegExp(`Chèque ${byReceipt.number} · ${byReceipt.bank}`))
  await panel.locator('[data-testid="statement-a4"]').click()
  const sheet = page.locator('[data-testid="a4-sheet"]')
  await sheet.waitFor()
  assert.doesNotMatch(await sheet.innerText(), RECORD_ID)
  const printed = nextPrint(page)
  await sheet.locator('[data-testid="a4-print"]').click()
  const printedText = await printed
  assert.doesNotMatch(printedText, RECORD_ID)
  assert.match(printedText, new RegExp(byReceipt.number))
  await sheet.locator('[data-testid="a4-close"]').click()

  // The cheques list's origin column, and the screens that list documents.
  await show(page, 'cheques')
  await page.locator('[data-testid="view-list"]').click()
  await page.locator('[data-testid="cheque-list"]').waitFor()
  const receiptRow = page.locator(`[data-cheque="${byReceipt.key}"]`)
  await receiptRow.waitFor()
  assert.match(await receiptRow.innerText(), /Règlement au compte/)
  // Each screen read once what the books answered its load shows (the
  // dashboard's loads go one after the other, its best sellers last).
  const loaded = {
    cheques: '[data-testid="cheque-list"], [data-column], [data-testid="cheques"] .empty-state',
    dashboard: '[data-panel="top"]',
    history: '[data-testid="history-row"]',
    reminders: '[data-testid="reminders"] .panel',
    deliveries: '.board, [data-testid="group"], [data-testid="empty"]',
  }
  for (const [screen, shown] of Object.entries(loaded)) {
    await show(page, screen)
    await page.locator('main h1').waitFor()
    await page.locator(shown).first().waitFor()
    assert.doesNotMatch(await mainText(page), RECORD_ID, screen)
  }

  // A purchase is confirmed by its supplier and invoice number.
  const supplier = (await doorCall(door, 'hub_partners', { kind: 'supplier' })).ok.find((s) => s.active)
  await show(page, 'purchases')
  await page.locator('[data-testid="purchase-supplier"] option', { hasText: supplier.name }).waitFor({ state: 'attached' })
  await page.selectOption('[data-testid="purchase-supplier"]', supplier.id)
  await page.fill('[data-testid="purchase-number"]', 'GA-2026-0999')
  await page.fill('[data-testid="purchase-total"]', '1 200,00')
  const product = await page.locator('[data-testid="purchase-product"] option[value]:not([value=""])').first().getAttribute('value')
  await page.selectOption('[data-testid="purchase-product"]', product)
  await page.fill('[data-testid="purchase-count"]', '1')
  await page.fill('[data-testid="purchase-price"]', '1000')
  await page.click('[data-testid="purchase-save"]')
  const done = page.locator('[data-testid="purchase-done"]')
  await done.waitFor()
  assert.equal((await done.innerText()).trim(), `Achat enregistré : ${supplier.name} · GA-2026-0999`)

  // A collection received into a receipt the books key by id.
  const receipt = '01a28736-5bdc-7f2d-8d2d-0dbb01010eff'
  const cheque = { kind: 'cheque', number: '0045678', bank: 'BNA', due: '2026-12-28' }
  await answer(page, 'hub_collections', [
    { id: 'c1', phone: null, customer: 'Épicerie Nour', amount: '12500.00', method: cheque, note: '', state: 'pending', receipt_number: null, reason: null, received_at: '2026-12-18T10:00:00Z' },
    { id: 'c2', phone: null, customer: 'Kiosque Bab', amount: '800.00', method: { kind: 'cash' }, note: '', state: 'received', receipt_number: receipt, reason: null, received_at: '2026-12-17T10:00:00Z' },
  ])
  await answer(page, 'hub_receive_collection', { number: receipt, replayed: false, closed: true })
  await show(page, 'collections')
  await page.locator('[data-collection="c1"] [data-testid="receive"]').click()
  await page.locator('[data-testid="notice"]').waitFor()
  assert.equal(await page.locator('[data-testid="notice"]').innerText(), 'Reçu : Épicerie Nour · Chèque 0045678 · BNA · échéance 28/12/2026')
  assert.doesNotMatch(await mainText(page), RECORD_ID)
  assert.match(await page.locator('[data-testid="handled"] [data-collection="c2"]').innerText(), /Reçu Espèces/)
  await shot(page, 'reading-collections-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

// Every header cell, and the cells of the first rows, inside both the
// viewport and the box that clips the table.
async function columnsInView(table) {
  return table.evaluate((t) => {
    const clip = (t.closest('.table-wrap') ?? t.parentElement).getBoundingClientRect()
    const left = Math.max(0, clip.left)
    const right = Math.min(innerWidth, clip.right)
    const cells = [...t.querySelectorAll('thead th, tbody tr:nth-child(-n+3) td, tfoot td')]
    return cells
      .map((c) => ({ text: c.innerText.trim(), box: c.getBoundingClientRect() }))
      .filter(({ box }) => box.width > 0 && (box.left < left - 0.5 || box.right > right + 0.5))
      .map(({ text, box }) => `${text} [${Math.round(box.left)}, ${Math.round(box.right)}] outside [${Math.round(left)}, ${Math.round(right)}]`)
  })
}

for (const lang of ['fr', 'ar', 'en']) {
  test(`every list column stays in view with a 120-character name and with a sale open (${lang})`, async () => {
    const { page, problems } = await ownerOn('dashboard', lang)
    const long = 'Huile de tournesol raffinée première pression à froid, bidon familial de cinq litres, édition spéciale ramadan 2026 -'.padEnd(120, 'x')
    assert.equal(long.length, 120)
    await tamper(page, 'hub_stock', (stock) => {
      for (const row of stock.rows.slice(0, 3)) Object.assign(row, { name_fr: long, name_ar: long })
      return stock
    })
    await show(page, 'stock')
    const table = page.locator('[data-testid="stock-table"]')
    await table.locator('tbody tr').first().waitFor()
    assert.deepEqual(await columnsInView(table), [])
    assert.equal(await table.locator('tbody tr .row-name').first().getAttribute('title'), long)
    await table.locator('[data-testid="product-edit"]').first().click()
    await page.locator('.editor').waitFor()
    assert.deepEqual(await columnsInView(table), [], 'with the product form open')
    // Money is never cut: each amount shows whole in its cell.
    const cut = await table.evaluate((t) =>
      [...t.querySelectorAll('td.num')].filter((c) => c.scrollWidth > c.clientWidth + 1).map((c) => c.innerText),
    )
    assert.deepEqual(cut, [])
    await shot(page, `reading-stock-form-${lang}.png`)

    await show(page, 'history')
    const sales = page.locator('[data-testid="history-table"]')
    await sales.locator('[data-testid="history-row"]').first().click()
    // The panel as it stands once the sale's lines are in it.
    await page.locator('[data-testid="sale-panel"] [data-testid="sale-lines"] li').first().waitFor()
    assert.deepEqual(await columnsInView(sales), [])
    const panel = await page.locator('[data-testid="sale-panel"]').boundingBox()
    const last = await sales.evaluate((t) => {
      const b = [...t.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect())
      return { left: Math.min(...b.map((r) => r.left)), right: Math.max(...b.map((r) => r.right)) }
    })
    if (lang !== 'ar') assert.ok(last.right <= panel.x + 0.5, 'the list ends before the sale panel')
    else assert.ok(last.left >= panel.x + panel.width - 0.5, 'the list ends before the sale panel')
    await shot(page, `reading-history-open-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  })
}

// Every cell of the sales list against the open sale's panel: the cells
// that reach under it (in Arabic, left of its left edge).
async function cellsUnderPanel(page) {
  return page.evaluate(() => {
    const panel = document.querySelector('[data-testid="sale-panel"]').getBoundingClientRect()
    const rtl = document.dir === 'rtl'
    const cells = [...document.querySelectorAll('[data-testid="history-table"] th, [data-testid="history-table"] td')]
    return cells
      .map((c) => ({ text: c.innerText.trim(), box: c.getBoundingClientRect() }))
      .filter(({ box }) => box.width > 0 && (rtl ? box.left < panel.right - 0.5 : box.right > panel.left + 0.5))
      .map(({ text, box }) => `${text} [${Math.round(box.left)}, ${Math.round(box.right)}] panel [${Math.round(panel.left)}, ${Math.round(panel.right)}]`)
  })
}

for (const lang of ['fr', 'ar', 'en']) {
  test(`the sales list stays beside an open sale, with credit notes in it and without (${lang})`, async () => {
    for (const credited of ['180.00', '0.00']) {
      const { page, problems } = await ownerOn('dashboard', lang)
      await tamper(page, 'hub_sales', (list) => {
        for (const row of list.rows) row.credited = credited
        return list
      })
      await show(page, 'history')
      const rows = page.locator('[data-testid="history-row"]')
      await rows.first().waitFor()
      assert.equal(await page.locator('[data-testid="history-table"] .bk-avoir').count(), credited === '0.00' ? 0 : await rows.count())
      await rows.first().locator('button').click()
      await page.locator('[data-testid="sale-panel"] [data-testid="sale-lines"] li').first().waitFor()
      assert.deepEqual(await cellsUnderPanel(page), [], `credited ${credited}`)
      assert.deepEqual(await columnsInView(page.locator('[data-testid="history-table"]')), [])
      // Each payment badge whole inside its cell.
      const cut = await page.locator('[data-testid="history-table"] .bk-badge').evaluateAll((badges) =>
        badges
          .filter((b) => {
            const box = b.getBoundingClientRect()
            const cell = b.closest('td').getBoundingClientRect()
            return box.left < cell.left - 0.5 || box.right > cell.right + 0.5
          })
          .map((b) => b.innerText),
      )
      assert.deepEqual(cut, [])
      await shot(page, `reading-history-credited-${credited === '0.00' ? 'none' : 'some'}-${lang}.png`)
      assert.deepEqual(problems, [])
      await page.close()
    }
  })
}

test('the invoice prints counts in the quantity form with packaging names', async () => {
  const cases = [
    ['fr', ['1,5 kg', '10 Pièce']],
    ['ar', ['1,5 كغ', '10 قطعة']],
    ['en', ['1,5 kg', '10 Piece']],
  ]
  for (const [lang, quantities] of cases) {
    const { page, problems } = await ownerOn('history', lang)
    await tamper(page, 'hub_invoice', (invoice) => {
      const [first] = invoice.sale.lines
      invoice.sale.lines = [
        { ...first, count: '1.5', level: 'kg' },
        { ...first, count: '10', level: 'piece' },
      ]
      invoice.sale.free = []
      return invoice
    })
    await page.locator('[data-testid="history-row"]').first().click()
    await page.locator('[data-testid="invoice-open"]').click()
    const sheet = page.locator('[data-testid="a4-sheet"]')
    await sheet.waitFor()
    const cells = await sheet.locator('.a4 table:not(.totals) tbody tr').evaluateAll((rows) => rows.map((r) => r.cells[1].innerText.trim()))
    assert.deepEqual(cells, quantities, lang)
    const printed = nextPrint(page)
    await sheet.locator('[data-testid="a4-print"]').click()
    const text = await printed
    for (const q of quantities) assert.ok(text.includes(q), `${lang}: ${q} printed`)
    await shot(page, `reading-invoice-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('the delivery note names its packaging as the invoice does, with the colons of its language', async () => {
  const cases = [
    ['fr', ['10 Pièce', '2 Bidon'], 'Client : '],
    ['ar', ['10 Pièce', '2 Bidon'], 'Client : '],
    ['en', ['10 Piece', '2 Jerrycan'], 'Customer: '],
  ]
  const day = new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Algiers' }).format(new Date())
  for (const [lang, quantities, customer] of cases) {
    const { page, problems } = await ownerOn('deliveries', lang)
    const delivery = (await doorCall(door, 'hub_deliveries', { from: day, to: day })).ok.find((d) => d.customer_name && d.status !== 'cancelled')
    assert.ok(delivery, 'the demo plans a delivery today for a customer')
    await tamper(page, 'hub_sale_reprint', (sale) => {
      assert.ok(sale, 'the delivered sale kept its prices')
      const [first] = sale.lines
      sale.lines = [
        { ...first, count: '10', level: 'piece' },
        { ...first, count: '2', level: 'can' },
      ]
      return sale
    })
    const card = page.locator(`.card[data-key="${delivery.id}"]`)
    await card.waitFor()
    const printed = nextPrint(page)
    await card.locator('[data-testid="print-note"]').click()
    await page.locator('[data-testid="receipt"]').waitFor()
    const text = await printed
    for (const q of quantities) assert.match(text, new RegExp(`^${q} *$`, 'm'), `${lang}: ${q}`)
    assert.doesNotMatch(text, /^\d+ (piece|can)\b/m, `${lang}: no packaging code`)
    assert.ok(text.includes(`${customer}${delivery.customer_name}`), `${lang}: ${customer}`)
    await shot(page, `reading-delivery-note-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('the run sheet is titled so and names a walk-in sale', async () => {
  const { page, problems } = await ownerOn('deliveries')
  await tamper(page, 'hub_run_sheet', (sheet) => {
    sheet.deliveries[0].customer_name = null
    return sheet
  })
  await page.click('[data-view="list"]')
  const run = page.locator('[data-testid="print-run"]').first()
  await run.waitFor()
  const printed = nextPrint(page)
  await run.click()
  const dialog = page.locator('[data-testid="receipt"]')
  await dialog.waitFor()
  assert.match(await dialog.locator('h2, [role="heading"]').first().innerText(), /^Feuille de tournée$/)
  const text = await printed
  assert.match(text, /^1\. \S+ · Client de passage$/m)
  assert.doesNotMatch(text, /· *$/m)
  await shot(page, 'reading-run-sheet-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('dates and rates read in the language form', async () => {
  const cases = [
    ['fr', /^std · 19 %$|^\S+ · \d+(,\d\d)? %$/],
    ['ar', /^\S+ · \d+(,\d\d)? %$/],
    ['en', /^\S+ · \d+(\.\d\d)? %$/],
  ]
  for (const [lang, rate] of cases) {
    const { page, problems } = await ownerOn('dashboard', lang)
    await answer(page, 'hub_expiring_lots', [
      { product: 'p1', name_fr: 'Yaourt nature', name_ar: 'ياغورت', code: 'L-12', expiry: '2026-12-28', qty: '12', state: 'soon' },
    ])
    await answer(page, 'hub_collections', [
      { id: 'c1', phone: null, customer: 'Épicerie Nour', amount: '12500.00', method: { kind: 'cheque', number: '7', bank: 'BNA', due: '2026-12-28' }, note: '', state: 'pending', receipt_number: null, reason: null, received_at: '2026-12-18T10:00:00Z' },
    ])
    await show(page, 'stock')
    const expiring = page.locator('[data-testid="expiring"]')
    await expiring.waitFor()
    assert.match(await expiring.innerText(), /28\/12\/2026/)
    assert.doesNotMatch(await expiring.innerText(), ISO_DAY)
    await show(page, 'collections')
    const card = page.locator('[data-collection="c1"]')
    await card.waitFor()
    assert.match(await card.innerText(), /28\/12\/2026/)
    assert.doesNotMatch(await card.innerText(), ISO_DAY)
    await show(page, 'vat')
    const rates = page.locator('[data-testid="vat-rates"] tbody tr td:first-child')
    await rates.first().waitFor()
    for (const text of await rates.allInnerTexts()) assert.match(text.trim(), rate, `${lang}: ${text}`)
    await shot(page, `reading-vat-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('the promotions and expenses lists write their days as every other list does', async () => {
  const day = (iso) => iso.split('-').reverse().join('/')
  for (const lang of ['fr', 'ar', 'en']) {
    const { page, problems } = await ownerOn('promotions', lang)
    const rules = (await doorCall(door, 'hub_promotions')).ok
    const rule = rules.find((r) => r.until !== '')
    assert.ok(rule, 'the demo holds a promotion with an end')
    const periods = page.locator('[data-testid="promo-row"] td:nth-child(3)')
    await periods.first().waitFor()
    assert.ok((await periods.allInnerTexts()).includes(`${day(rule.from)} → ${day(rule.until)}`), `${lang}: ${day(rule.from)} → ${day(rule.until)}`)
    assert.doesNotMatch(await page.locator('[data-testid="promo-list"]').innerText(), ISO_DAY)
    await shot(page, `reading-promotions-${lang}.png`)

    await show(page, 'expenses')
    const month = new Date().toISOString().slice(0, 7)
    const expenses = (await doorCall(door, 'hub_expenses', { month })).ok
    assert.ok(expenses.length > 0, 'the demo spends this month')
    const dates = page.locator('[data-testid="expense-rows"] tbody td:first-child')
    await dates.first().waitFor()
    assert.deepEqual((await dates.allInnerTexts()).map((t) => t.trim()), expenses.map((e) => day(e.date)))
    await shot(page, `reading-expenses-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('every screen puts its heading at the same inner margin', async () => {
  for (const lang of ['fr', 'ar']) {
    const { page, problems } = await ownerOn('dashboard', lang)
    const places = {}
    // Every screen of the owner's menu but the counter, which fills the frame.
    const screens = await page.locator('nav.menu [data-screen]').evaluateAll((links) => links.map((a) => a.dataset.screen))
    assert.ok(screens.includes('purchases') && screens.includes('stock'))
    for (const screen of screens.filter((s) => s !== 'counter')) {
      await show(page, screen)
      const heading = page.locator('main h1').first()
      await heading.waitFor()
      // The heading's start edge, and the top of the screen that holds it.
      places[screen] = await heading.evaluate((h) => {
        const b = h.getBoundingClientRect()
        const main = h.closest('main').getBoundingClientRect()
        const screenTop = h.closest('main > *').getBoundingClientRect().top
        const start = document.dir === 'rtl' ? main.right - b.right : b.left - main.left
        return `${Math.round(start)} / ${Math.round(screenTop - main.top)}`
      })
    }
    const first = places.dashboard
    assert.deepEqual(
      Object.entries(places).filter(([, p]) => p !== first),
      [],
      `${lang}: the dashboard's heading sits at ${first}`,
    )
    assert.deepEqual(problems, [])
    await page.close()
  }
})
