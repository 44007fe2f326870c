// An owner's and a cashier's day on demo books where the screens went wrong:
// a cheque's impossible due day named as the fault, a number kept with its
// unit on the ticket, the Arabic credit-note number whole on one line, the
// purchase form's levels by name, the partners import help in each
// language's words, the dashboard counting a cheque given on account, the A4
// sheets closed by Escape with the keys going in and back, and the lots box
// following the lots dialog and "Actualiser".
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, openScreen, scan, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => (door = await startDemoDoor('screens-day')))
after(async () => door?.stop())

async function page(opts = {}) {
  const opened = await openScreen(door, opts)
  await opened.page.setViewportSize({ width: 1366, height: 768 })
  return opened
}
const show = (p, screen) => p.click(`nav.menu [data-screen="${screen}"]`)


// The business day, as the core counts it.
const today = () => new Date(Date.now() + 3_600_000).toISOString().slice(0, 10)

const DUE_FAULT = {
  fr: 'Échéance : Date à écrire jour/mois/année, par exemple 19/12/2026',
  ar: 'الاستحقاق: اكتب التاريخ يوم/شهر/سنة، مثلاً 19/12/2026',
  en: 'Due date: Write the date day/month/year, for example 19/12/2026',
}
for (const [lang, fault] of Object.entries(DUE_FAULT)) {
  test(`${lang}: a cheque due on a day that does not exist is refused for its day, not its amount`, async () => {
    const { page: p, problems } = await page({ role: 'cashier', lang })
    await p.getByTestId('scan').waitFor()
    await scan(p, '6139990000011')
    await p.getByTestId('line').waitFor()
    await p.keyboard.press('F10')
    await p.getByTestId('payment').waitFor()
    await p.getByTestId('pay-cheque-amount').fill('168,00')
    await p.getByTestId('pay-cheque-number').fill('0012345')
    await p.getByTestId('pay-cheque-bank').fill('BNA')
    await p.getByTestId('pay-cheque-due').fill('31/02/2027')
    await p.getByTestId('pay-due-fault').waitFor()
    assert.equal((await p.getByTestId('pay-due-fault').textContent()).trim(), fault)
    assert.equal(await p.getByTestId('pay-confirm').isDisabled(), true)
    await shot(p, `payment-due-fault-${lang}.png`)
    // Corrected, the cheque settles.
    await p.getByTestId('pay-cheque-due').fill('28/02/2027')
    await p.getByTestId('pay-change').waitFor()
    assert.equal(await p.getByTestId('pay-confirm').isDisabled(), false)
    await p.keyboard.press('Escape')
    assert.deepEqual(problems, [])
    await p.close()
  })
}

// The names' column narrows with the window: at each width, as long as the
// column is wider than the longest word, a name that takes two lines breaks
// before its number, never between the number and its unit.
for (const lang of ['fr', 'ar']) {
  test(`${lang}: a name on two ticket lines keeps its number with its unit`, async () => {
    const { page: p, problems } = await page({ role: 'cashier', lang })
    await p.getByTestId('scan').waitFor()
    for (const code of ['6139990000202', '6139990000134', '6139990000073']) await scan(p, code) // soap 400 g, tomato 400 g, spaghetti 500 g
    await p.waitForFunction(() => document.querySelectorAll('[data-testid="line-name"]').length === 3)
    let wrapped = 0
    for (let width = 1366; ; width -= 6) {
      await p.setViewportSize({ width, height: 768 })
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
      if ((await p.getByTestId('line-name').first().evaluate((el) => el.clientWidth)) < 100) break
      const names = await p.evaluate(() =>
        [...document.querySelectorAll('[data-testid="line-name"]')].map((el) => {
          const node = el.firstChild
          const text = node.textContent
          const top = (i) => {
            const r = document.createRange()
            r.setStart(node, i)
            r.setEnd(node, i + 1)
            return Math.round(r.getBoundingClientRect().top)
          }
          const m = /(\d+)\s(\S+)$/.exec(text)
          return { text, lines: new Set([...text].map((_, i) => top(i))).size, apart: top(m.index) !== top(text.length - 1) }
        }),
      )
      wrapped += names.filter((n) => n.lines > 1).length
      for (const n of names) assert.equal(n.apart, false, `${width} px: "${n.text}" keeps its number with its unit`)
    }
    assert.ok(wrapped > 0, 'some name took two lines')
    await shot(p, `ticket-units-${lang}.png`)
    assert.deepEqual(problems, [])
    await p.close()
  })
}

test('ar: the credit note\'s number reads whole, left to right, on one line', async () => {
  const { page: p, problems } = await page({ lang: 'ar' })
  await show(p, 'history')
  const week = (await call(p, 'hub_sales', { days: 7 })).ok
  const index = week.rows.findIndex((r) => !/[1-9]/.test(r.credited) && r.methods.includes('cash') && r.status === 'paid')
  await p.locator('[data-testid="history-row"]').nth(index).locator('button').click()
  await p.click('[data-testid="return-start"]')
  const form = p.locator('[data-testid="return-form"]')
  await form.locator('[data-testid="return-reason"]').fill('علبة تالفة')
  await form.locator('[data-testid="return-qty"]').first().fill('1')
  await form.locator('[data-testid="return-amount"]').fill('10,00')
  await form.locator('[data-testid="return-save"]').click()
  const number = p.getByTestId('credit-note-number')
  await number.waitFor()
  const seen = await number.evaluate((el) => ({ text: el.textContent, lines: el.getClientRects().length, dir: getComputedStyle(el).direction }))
  assert.match(seen.text, /^DAV-DEMO1-\d{4}-\d{6}$/)
  assert.deepEqual([seen.lines, seen.dir], [1, 'ltr'])
  await shot(p, 'history-credit-note-ar.png')
  assert.deepEqual(problems, [])
  await p.close()
})

test('ar: the purchase form names the levels as the counter does', async () => {
  const { page: p, problems } = await page({ lang: 'ar' })
  await show(p, 'purchases')
  const couscous = (await call(p, 'hub_catalogue')).ok.items.find((i) => i.name_fr === 'Couscous moyen 1 kg')
  await p.locator(`[data-testid="purchase-product"] option[value="${couscous.id}"]`).waitFor({ state: 'attached' })
  await p.selectOption('[data-testid="purchase-product"]', couscous.id)
  const levels = await p.locator('[data-testid="purchase-level"] option').allTextContents()
  assert.deepEqual(levels, ['كيس صغير (1)', 'كرتونة (12)'])
  await shot(p, 'purchases-levels-ar.png')
  assert.deepEqual(problems, [])
  await p.close()
})

// The words of each language's help are the import's own: a file typed with
// them imports.
const HELP_WORDS = { fr: ['client', 'fournisseur', 'زبون', 'مورد'], ar: ['زبون', 'مورد'], en: ['customer', 'supplier', 'زبون', 'مورد'] }
for (const [lang, words] of Object.entries(HELP_WORDS)) {
  test(`${lang}: the partners import help names the type words the import takes`, async () => {
    const { page: p, problems } = await page({ lang })
    await show(p, 'partners')
    const help = await p.locator('[data-testid="partners"] [data-testid="file-drop"]').textContent()
    for (const w of words) assert.ok(help.includes(w), `the help names "${w}": ${help}`)
    await shot(p, `partners-import-help-${lang}.png`)
    assert.deepEqual(problems, [])
    await p.close()
  })
}

test('a file of partners typed زبون and مورد imports', async () => {
  const { page: p } = await page()
  const text = 'code;type;nom\nAR-C1;زبون;بقالة النور\nAR-F1;مورد;مطاحن الهضاب\n'
  const answer = await call(p, 'hub_import_partners', { text })
  assert.deepEqual(answer.ok?.problems, [], JSON.stringify(answer))
  assert.equal(answer.ok.created, 2)
  await p.close()
})

test('the dashboard counts a cheque given on account that falls due today', async () => {
  const { page: p, problems } = await page()
  const customer = (await call(p, 'hub_partners', { kind: 'customer' })).ok.find((c) => c.name === 'Restaurant Le Palmier')
  const paid = await call(p, 'hub_receive_payment', {
    form: { command: (await call(p, 'new_command_id')).ok, partner: customer.id, amount: '18500.00', method: 'cheque', reference: 'CH-COMPTE-1', bank: 'BNA', due: today() },
  })
  assert.ok(paid.ok, JSON.stringify(paid.err))
  await show(p, 'dashboard')
  const row = p.locator('[data-panel="cheques"] tbody tr', { hasText: 'CH-COMPTE-1' })
  await row.waitFor()
  assert.deepEqual(await row.locator('td').allTextContents(), [
    today().split('-').reverse().join('/'), 'Règlement au compte', 'CH-COMPTE-1', 'BNA', '18\u202f500,00\u00a0DA',
  ])
  await shot(p, 'dashboard-cheque-on-account-fr.png')
  assert.deepEqual(problems, [])
  await p.close()
})

// Escape closes the sheet; the keys are in it while it is up and go back to
// the button that opened it.
async function escapeAndFocus(p, opener) {
  await opener.click()
  const sheet = p.locator('[data-testid="a4-sheet"]')
  await sheet.waitFor()
  await p.waitForFunction(() => document.querySelector('[data-testid="a4-sheet"]')?.contains(document.activeElement))
  await p.keyboard.press('Escape')
  await sheet.waitFor({ state: 'detached' })
  assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'the focus is back on the opener')
}

test('Escape closes the A4 invoice and statement; the keys go into each and back to what opened it', async () => {
  const { page: p, problems } = await page()
  await show(p, 'history')
  await p.locator('[data-testid="history-row"]').first().locator('button').click()
  await escapeAndFocus(p, p.locator('[data-testid="sale-panel"] [data-testid="invoice-open"]'))

  await show(p, 'partners')
  const row = p.locator('[data-testid="partner-rows"] tbody tr[data-partner]').first()
  await row.locator('[data-testid="partner-account"]').click()
  await escapeAndFocus(p, p.locator('[data-testid="partner-account-panel"] [data-testid="statement-a4"]'))
  // The panel behind the sheet is still there: Escape closed only the sheet.
  assert.equal(await p.locator('[data-testid="partner-account-panel"]').count(), 1)
  assert.deepEqual(problems, [])
  await p.close()
})

test('the lots box follows the lots dialog\'s save and "Actualiser"', async () => {
  const { page: p, problems } = await page()
  const s = async (n, a) => (await call(p, n, a)).ok
  const supplier = (await s('hub_partners', { kind: 'supplier' }))[0]
  const lentils = (await s('hub_catalogue')).items.find((i) => i.name_fr === 'Lentilles 1 kg') // nothing sold: a lot keeps what it holds
  const received = await call(p, 'hub_post_purchase', {
    form: {
      command: await s('new_command_id'), supplier: supplier.id, number: 'FA-LOTS-DAY', date: today(), total: '2400.00',
      lines: [{ product: lentils.id, level: 'paquet', count: '20', price: '100.00' }],
    },
  })
  assert.ok(received.ok, JSON.stringify(received.err))
  // Lots already out of date come first in the box, which shows six.
  const gone = '2020-01-01'
  await show(p, 'stock')
  const lentilsRow = p.locator('[data-testid="stock-table"] tbody tr', { hasText: 'Lentilles 1 kg' })
  await lentilsRow.waitFor()
  const box = p.getByTestId('expiring')

  // A lot out of date, recorded in the dialog: in the box once saved.
  await lentilsRow.locator('[data-testid="lots-open"]').click()
  const dialog = p.locator('[data-testid="lots-dialog"]')
  const receipt = dialog.locator('[data-testid="lots-receipt"]', { hasText: 'FA-LOTS-DAY' })
  await receipt.waitFor()
  await receipt.locator('button').click()
  const editor = dialog.locator('[data-testid="lots-editor"]')
  await editor.locator('[data-testid="lot-code"]').fill('R-GONE')
  await editor.locator('[data-testid="lot-expiry"]').fill('01/01/2020')
  await editor.locator('[data-testid="lots-save"]').click()
  await dialog.locator('[role="status"]').waitFor()
  await box.filter({ hasText: 'R-GONE' }).waitFor()
  await dialog.locator('button.close').click()

  // Another recorded elsewhere (here by the test itself): in the box after "Actualiser".
  const movement = (await s('hub_product_lots', { product: lentils.id })).receipts.find((r) => r.number?.endsWith('FA-LOTS-DAY')).movement
  const lots = await call(p, 'hub_record_lots', { movement, lots: [{ code: 'R-GONE', expiry: gone, qty: '10' }, { code: 'R-OTHER', expiry: gone, qty: '10' }] })
  assert.ok(!lots.err, JSON.stringify(lots.err))
  await p.getByTestId('stock-refresh').click()
  await box.filter({ hasText: 'R-OTHER' }).waitFor()
  await shot(p, 'stock-lots-box-fr.png')
  assert.deepEqual(problems, [])
  await p.close()
})
