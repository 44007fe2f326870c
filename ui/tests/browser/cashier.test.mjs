// The counter as a cashier meets it on demo books, scans typed as a scanner
// types them: a code scanned into the payment dialog, a scan while the
// receipt is up, Delete in a field and after a scan, the scan field's text
// typed fast and slowly, a reload with a held
// ticket and with a sale whose answer was lost, a lost connection's words,
// the receipt's tender amounts, F10 again after a sale, the receipt printed
// before its sheet takes a click, and the last receipt across a change of
// language and a logout.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, DEMO_PINS, doorCall, openScreen, shot, startDemoDoor, typeAt } from './demo-door.mjs'
import { prints, watchPrints } from './sales-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('cashier')
})
after(async () => {
  await door?.stop()
})

const COUSCOUS_UNIT = '6139990000011'
const MILK_BRICK = '6139990000158'
const SCANNED_ITEM = '6139990000196'

async function counterPage(lang = 'fr', role = 'cashier') {
  const opened = await openScreen(door, { role, lang })
  await opened.page.setViewportSize({ width: 1366, height: 768 })
  await opened.page.waitForSelector('[data-testid="scan"]')
  return opened
}

// A scanner is a keyboard: the digits at once, then Enter, wherever the focus is.
async function scanKeys(page, code) {
  await page.keyboard.type(code)
  await page.keyboard.press('Enter')
}
async function scan(page, code) {
  await page.getByTestId('scan').focus()
  await scanKeys(page, code)
}
// The page has handled the keys pressed so far and drawn what they changed.
const drawn = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
const message = (page) => page.getByTestId('counter-message').innerText()
const salesCount = async (page) => (await call(page, 'hub_sales', { days: 1 })).ok.rows.length
const lineNames = (page) => page.locator('[data-testid="line"] .name').allInnerTexts()
const oneBlank = (text) => text.replace(/[\u00a0\u202f]/g, ' ')

// Requests of a command seen by the page, by method and path.
function seen(page, name) {
  const list = []
  page.on('request', (r) => r.method() === 'POST' && new URL(r.url()).pathname === `/ipc/${name}` && list.push(r))
  return list
}

async function sell(page, cash) {
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  await page.getByTestId('pay-cash').fill(cash)
  await page.getByTestId('pay-change').waitFor()
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
}

for (const lang of ['fr', 'ar', 'en']) {
  test(`${lang}: a code scanned into the payment dialog is no cash received and confirms nothing`, async () => {
    const { page } = await counterPage(lang)
    const sales = seen(page, 'hub_validate_sale')
    await scan(page, COUSCOUS_UNIT)
    await page.keyboard.press('F10')
    await page.getByTestId('payment').waitFor()
    // At a scanner's pace: the field keeps what it held, the code is refused with a line.
    await typeAt(page, `${SCANNED_ITEM}\n`, 8)
    await drawn(page)
    assert.equal(await page.getByTestId('pay-cash').inputValue(), '')
    assert.match(await page.getByTestId('pay-scan-refused').innerText(), new RegExp(SCANNED_ITEM))
    assert.equal(await page.getByTestId('pay-change').count(), 0, 'no change is shown for it')
    assert.ok(await page.getByTestId('pay-confirm').isDisabled())
    await shot(page, `cashier-payment-scan-${lang}.png`)
    await page.keyboard.press('F10')
    await drawn(page)
    assert.equal(await page.getByTestId('payment').count(), 1)

    // A readable amount, the focus on the confirm button: the scanner's Enter takes no money.
    await page.getByTestId('pay-cash').fill('1000')
    await page.getByTestId('pay-change').waitFor()
    await page.getByTestId('pay-confirm').focus()
    await typeAt(page, '12345670\n', 8)
    await drawn(page)
    assert.equal(await page.getByTestId('payment').count(), 1)
    assert.equal(sales.length, 0)
    await page.close()
  })
}

test('a scan while the receipt is up goes on the next ticket', async () => {
  const { page } = await counterPage()
  await watchPrints(page)
  await scan(page, MILK_BRICK)
  const [milk] = await lineNames(page)
  await page.keyboard.press('Delete')
  await scan(page, COUSCOUS_UNIT)
  const [couscous] = await lineNames(page)
  await sell(page, '1000')
  await page.waitForFunction(() => window.__prints.length === 1)
  await shot(page, 'cashier-receipt-fr.png')
  await scanKeys(page, MILK_BRICK)
  await page.getByTestId('receipt').waitFor({ state: 'detached' })
  await page.getByTestId('line').waitFor()
  assert.deepEqual(await lineNames(page), [milk])
  assert.equal(await page.getByTestId('scan').inputValue(), '')

  // The receipt laid out in the middle of a scan: it prints with no sheet
  // over the field once the keys stop, and the digits typed before it count.
  let release
  const laidOut = new Promise((done) => (release = done))
  await page.route('**/ipc/hub_ticket', async (route) => {
    await laidOut
    await route.continue()
  })
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('1000')
  await page.getByTestId('pay-change').waitFor()
  await page.keyboard.press('F10')
  await page.waitForFunction(() => document.activeElement?.dataset.testid === 'scan' && document.querySelector('[data-testid="line"]') === null)
  await page.keyboard.type(COUSCOUS_UNIT.slice(0, 6))
  release()
  // It prints from a hidden frame that holds the focus while it prints, as a
  // print dialog would: it waits for the keys to stop.
  await scanKeys(page, COUSCOUS_UNIT.slice(6))
  await page.waitForFunction(() => window.__prints.length === 2)
  assert.equal(await page.getByTestId('receipt').count(), 0, 'no sheet over the scan being typed')
  await page.getByTestId('line').waitFor()
  assert.equal(await page.locator('[data-testid="line"] .name').innerText(), couscous)
  await page.close()
})

test('Delete edits a field holding text, and after a scan removes the line just scanned', async () => {
  const { page } = await counterPage()
  await scan(page, COUSCOUS_UNIT)
  await scan(page, MILK_BRICK)
  const [couscous, milk] = await lineNames(page)
  // In the scan field with a code half typed, Delete edits the code.
  await page.keyboard.type('6139')
  await page.keyboard.press('Home')
  await page.keyboard.press('Delete')
  await drawn(page)
  assert.equal(await page.getByTestId('scan').inputValue(), '139')
  assert.equal(await page.getByTestId('line').count(), 2)
  // In a quantity box, likewise.
  await page.getByTestId('qty').first().focus()
  await page.keyboard.press('Delete')
  await drawn(page)
  assert.equal(await page.getByTestId('line').count(), 2)
  // The scan field empty: Delete removes the line scanned last.
  await page.getByTestId('scan').fill('')
  await page.getByTestId('scan').focus()
  await page.keyboard.press('Delete')
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="line"]').length === 1)
  assert.deepEqual(await lineNames(page), [couscous])
  // A scan that raises a line selects it too.
  await scan(page, MILK_BRICK)
  await scan(page, COUSCOUS_UNIT)
  await page.keyboard.press('Delete')
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="line"]').length === 1)
  assert.deepEqual(await lineNames(page), [milk])
  await page.close()
})

// What the scan field does with keys typed as a scanner types them (all at
// once) and as a person does (each digit seen in the field before the next
// key): the same text and the same ticket either way. [keys (a run of digits
// is its keys), the field's text after them, the ticket's lines after them]
const TYPED = [
  [[COUSCOUS_UNIT, 'Enter'], '', 1],
  [[COUSCOUS_UNIT + '7', 'Backspace', 'Enter'], '', 1],
  [['6139', 'Home', 'Delete'], '139', 0],
  [['6139', 'ArrowLeft', '5'], '61359', 0],
  [['61', 'Control+a', '7'], '7', 0],
  [['61', 'Shift', 'a', '39'], '61a39', 0],
  [['6139', 'blur'], '6139', 0], // the focus taken away
]
test('the scan field takes keys typed at a scanner\'s pace as at a person\'s: the same text, the same ticket', async () => {
  const { page } = await counterPage()
  const field = page.getByTestId('scan')
  const value = () => field.inputValue()
  // Once a key's own wait for a slower key is over: that wait, set as the
  // key came down, ends first.
  const settled = () => page.evaluate(() => new Promise((done) => setTimeout(done, 200)))
  const seen = {}
  for (const pace of ['scanner', 'person']) {
    for (const [keys, text, lines] of TYPED) {
      await field.fill('')
      await field.focus()
      for (const key of keys.flatMap((k) => (/^\d+$/.test(k) ? [...k] : [k]))) {
        const before = await value()
        if (key === 'blur') await field.evaluate((f) => f.blur())
        else await page.keyboard.press(key)
        if (pace === 'person' && /^\d$/.test(key)) {
          await settled()
          assert.notEqual(await value(), before, `${keys} by hand: ${key} shows as it is typed`)
        }
      }
      // A scan's Enter is taken at once: drawn by the next frames.
      await drawn(page)
      await settled()
      const got = { text: await value(), lines: await lineNames(page) }
      assert.equal(got.text, text, `${keys.join(' ')} at a ${pace}'s pace`)
      assert.equal(got.lines.length, lines, `${keys.join(' ')} at a ${pace}'s pace: the lines`)
      seen[keys.join(' ')] ??= got
      assert.deepEqual(got, seen[keys.join(' ')], `${keys.join(' ')}: a ${pace} as a scanner`)
      if (lines > 0) {
        await field.fill('')
        await field.focus()
        await page.keyboard.press('Delete')
        await page.waitForFunction(() => document.querySelector('[data-testid="line"]') === null)
      }
    }
  }
  await page.close()
})

test('a reload keeps the ticket and the held tickets', async () => {
  const { page } = await counterPage()
  await scan(page, COUSCOUS_UNIT)
  await page.getByTestId('qty').first().fill('3')
  await page.getByTestId('qty').first().press('Enter')
  await page.keyboard.press('F8')
  await page.getByTestId('held-1').waitFor()
  await scan(page, MILK_BRICK)
  const ticket = await lineNames(page)
  await page.reload()
  await page.getByTestId('line').waitFor()
  assert.deepEqual(await lineNames(page), ticket)
  await page.getByTestId('held-1').waitFor()
  await page.keyboard.press('F9')
  await page.waitForFunction(() => document.querySelector('[data-testid="qty"]')?.value === '3')
  assert.equal(await page.getByTestId('line').count(), 1)
  // The cart resumed from was held in its place.
  await page.getByTestId('held-1').waitFor()
  await page.close()
})

test('a sale whose answer was lost, then a reload: sent again once, its receipt printed', async () => {
  const { page, problems } = await counterPage('fr', 'manager')
  const before = await salesCount(page)
  await scan(page, COUSCOUS_UNIT)
  await page.route('**/ipc/hub_validate_sale', async (route) => {
    await route.fetch()
    await route.abort('failed')
  })
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('500')
  await page.getByTestId('pay-change').waitFor()
  await page.keyboard.press('F10')
  await page.waitForFunction(() => document.querySelector('[data-testid="counter-message"]')?.textContent?.includes('F10'))
  assert.equal(await salesCount(page), before + 1, 'the books posted it')
  await page.unroute('**/ipc/hub_validate_sale')

  const again = []
  page.on('request', (r) => new URL(r.url()).pathname === '/ipc/hub_validate_sale' && again.push(r.postDataJSON()))
  await page.reload()
  await page.getByTestId('receipt').waitFor()
  assert.equal(again.length, 1)
  const number = (await message(page)).match(/Vente validée : (\S+)/)[1]
  assert.ok((await page.getByTestId('receipt-lines').innerText()).includes(number))
  assert.equal(await salesCount(page), before + 1, 'posted once')
  const sales = (await call(page, 'hub_sales', { days: 1 })).ok.rows
  assert.ok(sales.some((s) => s.number === number))
  await page.getByTestId('receipt-close').click()
  assert.equal(await page.getByTestId('line').count(), 0)
  // F12 prints it again after the reload.
  await page.keyboard.press('F12')
  await page.getByTestId('receipt').waitFor()
  assert.ok((await page.getByTestId('receipt-lines').innerText()).includes(number))
  assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_FAILED/.test(p)), [])
  await page.close()
})

test('a lost connection is said in the page\'s words', async () => {
  const { page } = await counterPage()
  await scan(page, COUSCOUS_UNIT)
  await page.route('**/ipc/hub_validate_sale', (route) => route.abort('failed'))
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').fill('500')
  await page.getByTestId('pay-change').waitFor()
  await page.keyboard.press('F10')
  await page.waitForFunction(() => document.querySelector('[data-testid="counter-message"]')?.getAttribute('role') === 'alert')
  assert.equal(await message(page), "Échec de l'envoi au hub, F10 pour réessayer (Pas de connexion)")
  await shot(page, 'cashier-offline-fr.png')
  await page.unroute('**/ipc/hub_validate_sale')
  await page.keyboard.press('F10')
  await page.getByTestId('receipt').waitFor()
  await page.close()
})

test('the receipt prints the tenders with the currency\'s decimals', async () => {
  const { page } = await counterPage()
  await scan(page, COUSCOUS_UNIT)
  await sell(page, '20000')
  const paper = oneBlank(await page.getByTestId('receipt-lines').innerText())
  assert.match(paper, /Espèces.* 20 000,00 DA/)
  assert.match(paper, /Rendu.* \d[\d ]*,\d\d DA/)
  await page.close()
})

test('F10 again just after a sale keeps its number up', async () => {
  const { page } = await counterPage()
  await scan(page, COUSCOUS_UNIT)
  await sell(page, '1000')
  await page.getByTestId('receipt-close').click()
  const shown = await message(page)
  assert.match(shown, /Vente validée : \S+/)
  await page.keyboard.press('F10')
  await drawn(page)
  assert.equal(await message(page), shown)
  assert.equal(await page.getByTestId('payment').count(), 0)
  await page.close()
})

// The receipt sheet prints itself as it opens, before it is drawn. A print
// holds the page while it runs and drops what the browser hands the page
// meanwhile: a print put off by a timer fell now and then on the click on
// "Fermer", and the sheet stayed up over an inert page. Here the page's
// timers are held still from the sale's confirmation on, so that a print
// left to one can only come after the click: the click must find the
// receipt printed, and close the sheet; the same for F12's duplicate.
test('the receipt sheet prints as it opens: Fermer clicked at once finds it printed and closes it', async () => {
  const { page, problems } = await counterPage()
  await watchPrints(page)
  await scan(page, COUSCOUS_UNIT)
  await page.keyboard.press('F10')
  await page.getByTestId('payment').waitFor()
  await page.getByTestId('pay-cash').fill('1000')
  await page.getByTestId('pay-change').waitFor()
  await page.clock.install()
  await page.clock.pauseAt(Date.now() + 60_000)
  await page.keyboard.press('F10')
  for (const copy of ['sale', 'duplicate']) {
    if (copy === 'duplicate') await page.keyboard.press('F12')
    await page.getByTestId('receipt').waitFor()
    await page.getByTestId('receipt-close').click()
    await page.getByTestId('receipt').waitFor({ state: 'detached' })
    const printed = (await prints(page)).map((p) => p.text)
    assert.equal(printed.length, copy === 'sale' ? 1 : 2, `${copy}: printed before its sheet took the click`)
    assert.equal(/DUPLICATA/.test(printed.at(-1)), copy === 'duplicate')
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false)
  }
  await page.clock.resume()
  assert.match(await message(page), /Vente validée : \S+/)
  assert.deepEqual(problems, [])
  await page.close()
})

test('F12 after a change of language prints the last sale again; after a logout and a login, nothing', async () => {
  const { page, problems } = await counterPage('fr')
  await scan(page, COUSCOUS_UNIT)
  await sell(page, '1000')
  await page.getByTestId('receipt-close').click()
  const number = (await message(page)).match(/Vente validée : (\S+)/)[1]

  const duplicate = async () => {
    await page.keyboard.press('F12')
    await page.getByTestId('receipt').waitFor()
    const paper = await page.getByTestId('receipt-lines').innerText()
    assert.ok(paper.includes(number), paper)
    assert.match(paper, /DUPLICATA/)
    assert.equal(await page.getByTestId('receipt-close').innerText(), 'Close')
  }
  await page.click('[data-lang="en"]')
  await page.waitForFunction(() => document.documentElement.lang === 'en')
  await page.getByTestId('scan').waitFor()
  await duplicate()
  await shot(page, 'cashier-duplicate-after-language-en.png')
  await page.getByTestId('receipt-close').click()
  // What the rebuilt screen kept also outlives a reload.
  await page.reload()
  await page.getByTestId('scan').waitFor()
  await duplicate()
  await page.getByTestId('receipt-close').click()

  const cashier = (await doorCall(door, 'hub_staff')).ok.find((s) => s.role === 'cashier')
  await page.getByTestId('logout').click()
  await page.locator('[data-testid="login"] .person', { hasText: cashier.name }).click()
  await page.locator('[data-testid="login"] input[type="password"]').fill(DEMO_PINS.cashier)
  await page.keyboard.press('Enter')
  await page.getByTestId('scan').waitFor()
  const tickets = seen(page, 'hub_ticket')
  await page.keyboard.press('F12')
  // A command asked after the key: any print the key started was asked before it.
  await call(page, 'hub_sales', { days: 1 })
  await drawn(page)
  assert.equal(tickets.length, 0)
  assert.equal(await page.getByTestId('receipt').count(), 0)
  assert.deepEqual(problems, [])
  await page.close()
})
