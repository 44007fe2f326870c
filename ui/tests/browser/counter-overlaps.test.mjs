// The counter between two events, each order made by holding an answer of
// the door back: a scan after the confirming F10 goes to the next ticket,
// not onto the receipt, whose sheet does not come up over that ticket; a scan during a sale, or after a click on the
// totals, reaches a ticket; F12 during the send and on an open sheet prints
// the sale the sheet shows, every print after the first a duplicate; codes
// scanned during a slow reload are shown waiting and survive F5, a refused one
// said; a sale whose answer was lost is answered from its receipt after the
// counter moved to another depot, and a conflict never leaves its goods to be
// sold again; a ticket that cannot be kept is said once; the top bar's drawer
// follows each sale; twenty held tickets leave the ticket readable.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { holdFirst } from './counter-support.mjs'
import { call, counterPage, doorCall, loginAs, newProduct, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-overlaps')
})
after(async () => {
  await door?.stop()
})

const COUSCOUS = '6139990000011'
const MILK = '6139990000158'
const LANGS = ['fr', 'ar', 'en']
const BOUND_MS = 120_000
const BOUNDED = { timeout: BOUND_MS } // what a wait names when it ends: the element it waited for

// Waits on the page for `test(arg)`, at most two minutes; then fails naming
// what it waited for and what the counter said.
async function until(page, what, test, arg) {
  try {
    await page.waitForFunction(test, arg, { timeout: BOUND_MS })
  } catch (e) {
    const said = await page.evaluate(() => document.querySelector('[data-testid="counter-message"]')?.textContent ?? '(no line)')
    assert.fail(`waited ${BOUND_MS / 1000} s for ${what}; the counter says: ${said} (${e.message.split('\n')[0]})`)
  }
}
const untilLines = (page, n) => until(page, `${n} ticket line(s)`, (k) => document.querySelectorAll('[data-testid="line"]').length === k, n)

// Keys as a scanner types them, wherever the focus is.
const scanHere = (page, code) => page.keyboard.type(`${code}\n`, { delay: 8 })
async function scan(page, code) {
  await page.getByTestId('scan').focus()
  await scanHere(page, code)
}

// A counter page, its prints kept for the test to read, with one article
// scanned when `first` names it.
async function openCounter(opts, first) {
  const { page, problems } = await counterPage(door, opts)
  await page.evaluate(() => {
    window.__prints = []
    window.addEventListener('korvane-print', (e) => window.__prints.push(e.detail))
  })
  if (first) {
    await scan(page, first)
    await untilLines(page, 1)
  }
  return { page, problems }
}
// The sale's receipt printed with no sheet over the next ticket, which holds
// the one article given while the sale went, named `name`; the receipt
// lists `sold` and not it.
async function nextTicketHolds(page, name, sold, before = 0) {
  await until(page, 'the receipt printed', (n) => window.__prints.length > n, before)
  const printed = (await prints(page))[before]
  assert.match(printed, sold, 'the receipt lists what was sold')
  assert.doesNotMatch(printed, name, 'the receipt lists only what was sold')
  await untilLines(page, 1)
  assert.equal(await page.getByTestId('receipt').count(), 0, 'no sheet over the next ticket')
  assert.match(await page.getByTestId('line-name').first().innerText(), name, 'the next ticket holds it')
}
const prints = (page) => page.evaluate(() => window.__prints)
const saleNumber = async (page) => (await page.getByTestId('counter-message').innerText()).match(/:\s*(\S+-\d{6})/)[1]
const soldUnder = async (page, number) => (await call(page, 'hub_sales', { days: 1 })).ok.rows.filter((r) => r.number === number).length

// F10, the due in cash, F10: answers the due shown.
async function pay(page) {
  await page.keyboard.press('F10')
  await page.getByTestId('pay-cash').waitFor(BOUNDED)
  const due = await page.getByTestId('pay-due').innerText()
  await page.getByTestId('pay-cash').fill(due.replace(/[^\d,]/g, ''))
  await page.getByTestId('pay-change').waitFor(BOUNDED)
  await page.keyboard.press('F10')
  return due
}

describe('counter-time: the counter between two events', () => {
  test('a scan after the confirming F10, the customer list held, goes to the next ticket, not onto the receipt', async () => {
    const { page, problems } = await openCounter({ role: 'cashier' }, COUSCOUS)
    const gross = await page.getByTestId('gross').innerText()
    const customers = await holdFirst(page, 'hub_partners')
    await page.keyboard.press('F10')
    await customers.seen
    await scan(page, MILK)
    await until(page, 'the milk shown waiting', () => document.querySelector('[data-testid="waiting"]')?.textContent.includes('6139990000158'))
    customers.release()
    await page.getByTestId('pay-cash').waitFor(BOUNDED)
    assert.equal(await page.getByTestId('pay-due').innerText(), gross, 'the due is the ticket as it was at F10')
    await page.getByTestId('pay-cash').fill('1000')
    await page.getByTestId('pay-change').waitFor(BOUNDED)
    await page.keyboard.press('F10')
    await nextTicketHolds(page, /Lait/, /Couscous/)
    assert.deepEqual(problems, [])
    await page.close()
  })

  test('a scan while the sale is on its way, and one after a click on the totals, reach a ticket', async () => {
    const { page, problems } = await openCounter({ role: 'cashier' }, COUSCOUS)
    const sale = await holdFirst(page, 'hub_validate_sale')
    await pay(page)
    await sale.seen
    // Typed where the focus is as the dialog goes, as a scanner types.
    await scanHere(page, MILK)
    await until(page, 'the milk shown waiting for the next ticket', () => document.querySelector('[data-testid="waiting"]')?.textContent.includes('6139990000158'))
    assert.equal(await page.getByTestId('line').count(), 1, 'the sale\'s own ticket is as it was paid')
    sale.release()
    await nextTicketHolds(page, /Lait/, /Couscous/)
    // A click on a blank part of the counter leaves the focus on no field.
    await page.getByTestId('totals').locator('dl').click()
    await scanHere(page, COUSCOUS)
    await untilLines(page, 2)
    await page.locator('.keys').click()
    await scanHere(page, COUSCOUS)
    await until(page, 'a second couscous', () => document.querySelectorAll('[data-testid="qty"]')[1]?.value === '2')
    assert.deepEqual(problems, [])
    await page.close()
  })

  test('F12 during the send and on an open sheet prints the sale the sheet shows, each print after the first a duplicate', async () => {
    const { page, problems } = await openCounter({ role: 'cashier' }, COUSCOUS)
    await pay(page)
    await page.getByTestId('receipt').waitFor(BOUNDED)
    const first = await saleNumber(page)
    await page.getByTestId('receipt-close').click()
    const before = (await prints(page)).length

    await scan(page, MILK)
    await untilLines(page, 1)
    const sale = await holdFirst(page, 'hub_validate_sale')
    await pay(page)
    await sale.seen
    await page.keyboard.press('F12')
    sale.release()
    await page.getByTestId('receipt').waitFor(BOUNDED)
    const second = await saleNumber(page)
    assert.notEqual(second, first)
    await until(page, 'two prints of the new sale', (n) => window.__prints.length >= n + 2, before)
    await page.keyboard.press('F12')
    await until(page, 'the third print, F12 on the open sheet', (n) => window.__prints.length >= n + 3, before)
    await page.getByTestId('receipt-print').click()
    await until(page, 'the fourth print, the sheet\'s button', (n) => window.__prints.length >= n + 4, before)
    const made = (await prints(page)).slice(before)
    assert.equal(made.length, 4, made.join('\n====\n'))
    for (const [i, text] of made.entries()) {
      assert.ok(text.includes(second), `print ${i + 1} is of the sale the sheet shows`)
      assert.ok(!text.includes(first), `print ${i + 1} is not the previous sale's`)
      assert.equal(/DUPLICATA/.test(text), i > 0, `print ${i + 1}: ${i > 0 ? 'a duplicate' : 'the original'}`)
    }
    assert.match(await page.getByTestId('receipt-lines').innerText(), /DUPLICATA/, 'the sheet shows what printed last')
    assert.deepEqual(problems, [])
    await page.close()
  })

  test('codes scanned while the catalogue reloads slowly are shown waiting, survive F5, and a refused one is said', async () => {
    const { page, problems } = await openCounter({ role: 'owner' })
    // A product saved on this page: the counter takes the new catalogue
    // when it is shown again.
    const barcode = '6139990009978'
    await newProduct(page, { name: 'Coquillettes 500 g', level: 'paquet', barcode }, BOUNDED)
    const reload = await holdFirst(page, 'hub_snapshot')
    await page.click('nav.menu [data-screen="counter"]')
    await reload.seen
    const UNKNOWN = '6139990009961'
    for (const code of [COUSCOUS, UNKNOWN, barcode]) await scan(page, code)
    await until(page, 'three codes shown waiting', () => document.querySelectorAll('[data-testid="waiting-code"]').length === 3)
    assert.equal(await page.getByText('Panier vide').count(), 0, 'the ticket does not say it is empty')
    assert.deepEqual(await page.getByTestId('waiting-code').allInnerTexts(), [COUSCOUS, UNKNOWN, barcode])
    await shot(page, 'counter-waiting-reload-fr.png')
    await page.reload()
    reload.release()
    await untilLines(page, 2)
    const names = await page.getByTestId('line-name').allInnerTexts()
    assert.match(names[0], /Couscous/)
    assert.match(names[1], /Coquillettes/)
    await until(page, 'the refused code said', (c) => document.querySelector('[data-testid="counter-message"]')?.textContent.includes(c), UNKNOWN)
    assert.match(await page.getByTestId('counter-message').innerText(), /Code 6139990009961 lu pendant l’attente, pas ajouté : /)
    assert.equal(await page.getByTestId('waiting').count(), 0)
    assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_FAILED|net::/.test(p)), [])
    await page.close()
  })

  test('a conflict on a sale sent again leaves no basket ready to be sold again', async () => {
    const { page } = await openCounter({ role: 'manager' }, COUSCOUS)
    let sent = 0
    await page.route('**/ipc/hub_validate_sale', async (route) => {
      if (sent++ === 0) {
        await route.fetch()
        return route.abort('failed')
      }
      // Sent again with other content under the same command.
      const sale = JSON.parse(route.request().postData())
      const total = sale.checkout.total
      sale.checkout.payments = [{ card: { amount: total, network: 'cib', reference: 'T-1' } }]
      await route.continue({ postData: JSON.stringify(sale) })
    })
    await pay(page)
    await until(page, 'the failed send said', () => document.querySelector('[data-testid="counter-message"]')?.textContent.includes('F10'))
    const before = (await call(page, 'hub_sales', { days: 1 })).ok.rows.length
    await page.keyboard.press('F10')
    await until(page, 'the conflict said', () => /vérifiez la caisse/.test(document.querySelector('[data-testid="counter-message"]')?.textContent ?? ''))
    assert.equal(await page.getByTestId('line').count(), 0, 'the basket is not left on the ticket')
    await page.keyboard.press('F10')
    assert.equal(await page.getByTestId('payment').count(), 0)
    assert.equal((await call(page, 'hub_sales', { days: 1 })).ok.rows.length, before)
    await page.close()
  })

  test('a ticket that cannot be kept is said once', async () => {
    const { page } = await counterPage(door, { role: 'cashier' })
    await page.addInitScript(() => {
      const set = Storage.prototype.setItem
      Storage.prototype.setItem = function (key, value) {
        if (String(key).startsWith('korva-counter:')) throw new DOMException('full', 'QuotaExceededError')
        return set.call(this, key, value)
      }
    })
    await page.reload()
    await page.getByTestId('scan').waitFor(BOUNDED)
    await scan(page, COUSCOUS)
    await untilLines(page, 1)
    await page.getByTestId('keep-alert').waitFor(BOUNDED)
    await page.getByTestId('keep-alert').locator('button').click()
    await scan(page, MILK)
    await untilLines(page, 2)
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))))
    assert.equal(await page.getByTestId('keep-alert').count(), 0, 'said once, not at every scan')
    await page.close()
  })

  test('the top bar\'s expected drawer amount follows each sale', async () => {
    const { page } = await counterPage(door, { role: 'cashier' })
    // The drawer's own 10 s poll never comes: only what follows the sale shows.
    await page.addInitScript(() => {
      const every = window.setInterval
      window.setInterval = (run, ms, ...rest) => (ms === 10_000 ? 0 : every(run, ms, ...rest))
    })
    await page.reload()
    await page.getByTestId('scan').waitFor(BOUNDED)
    const expected = async () => (await doorCall(door, 'hub_drawer')).ok.expected
    const shownFor = (amount) => amount.replace(/\.(\d\d)$/, ',$1').replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f')
    await until(page, 'the drawer in the top bar', (t) => document.querySelector('.drawer-state strong')?.textContent.startsWith(t), shownFor(await expected()))
    await scan(page, COUSCOUS)
    await untilLines(page, 1)
    await pay(page)
    await page.getByTestId('receipt').waitFor(BOUNDED)
    const now = shownFor(await expected())
    await until(page, `the drawer at ${now}`, (t) => document.querySelector('.drawer-state strong')?.textContent.startsWith(t), now)
    await page.close()
  })

  for (const lang of LANGS) {
    test(`${lang}: twenty held tickets at 1366 × 768 leave the ticket readable`, async () => {
      const { page } = await counterPage(door, { role: 'cashier', lang })
      const nameWidth = () => page.evaluate(() => document.querySelector('[data-testid="line"]').cells[1].getBoundingClientRect().width)
      await scan(page, MILK)
      await untilLines(page, 1)
      const alone = await nameWidth()
      await page.keyboard.press('Delete')
      await untilLines(page, 0)
      for (let i = 0; i < 20; i++) {
        await scan(page, COUSCOUS)
        await untilLines(page, 1)
        await page.keyboard.press('F8')
        await untilLines(page, 0)
      }
      await until(page, 'twenty held tickets', () => document.querySelectorAll('[data-testid^="held-"]').length === 20)
      await scan(page, MILK)
      await untilLines(page, 1)
      await page.evaluate(() => window.scrollTo(0, 0))
      const view = await page.evaluate(() => {
        const box = (el) => {
          const r = el.getBoundingClientRect()
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }
        }
        const line = document.querySelector('[data-testid="line"]')
        const name = line.cells[1]
        const range = document.createRange()
        range.selectNodeContents(name)
        const rects = [...range.getClientRects()].filter((r) => r.width > 0)
        const middles = rects.map((r) => (r.top + r.bottom) / 2).sort((a, b) => a - b)
        return {
          vw: innerWidth,
          vh: innerHeight,
          line: box(line),
          name: box(name),
          nameLines: middles.filter((m, i) => i === 0 || m - middles[i - 1] > 7).length,
          nameInside: rects.every((r) => r.left >= name.getBoundingClientRect().left - 0.5 && r.right <= name.getBoundingClientRect().right + 0.5),
          ticket: box(document.querySelector('[data-testid="ticket"]')),
          totals: box(document.querySelector('[data-testid="totals"]')),
          held: [...document.querySelectorAll('[data-testid^="held-"]')].map(box),
        }
      })
      await shot(page, `counter-held-20-${lang}.png`)
      const within = (b, what) => assert.ok(b.left >= -0.5 && b.right <= view.vw + 0.5 && b.top >= -0.5 && b.bottom <= view.vh + 0.5, `${lang}: ${what} in view`)
      within(view.line, 'the ticket line')
      assert.ok(view.line.height > 0, `${lang}: the ticket line is drawn`)
      assert.ok(Math.abs(view.name.width - alone) < 1, `${lang}: the article column is ${view.name.width} px wide, ${alone} px without held tickets`)
      assert.ok(view.nameLines <= 2 && view.nameInside, `${lang}: the article's name whole in its column`)
      assert.ok(view.ticket.width >= view.vw / 2, `${lang}: the ticket keeps half the width (${view.ticket.width} px)`)
      within(view.totals, 'the totals')
      const [start, end] = lang === 'ar' ? [view.totals, view.ticket] : [view.ticket, view.totals]
      assert.ok(start.right <= end.left + 0.5, `${lang}: the ticket and the totals side by side`)
      for (const [i, b] of view.held.entries()) {
        within(b, `held ticket #${i + 1}`)
        assert.ok(b.left >= view.totals.left - 0.5 && b.right <= view.totals.right + 0.5, `${lang}: held ticket #${i + 1} in the totals`)
      }
      await page.close()
    })
  }
  // Last: the counter then sells from a depot that holds nothing.
  test('a sale whose answer was lost is answered from its receipt after the counter moved to another depot, the depot\'s stock its own', async () => {
    await loginAs(door, 'owner')
    const id = (await doorCall(door, 'new_command_id')).ok
    assert.ok('ok' in (await doorCall(door, 'hub_save_warehouse', { form: { id, name: 'Dépôt Sétif', active: true, van: false } })))
    const { page, problems } = await openCounter({ role: 'manager' }, COUSCOUS)
    let posted = 0
    await page.route('**/ipc/hub_validate_sale', async (route) => {
      if (posted++ > 0) return route.continue()
      await route.fetch() // posted in the books, the answer lost on the way
      await route.abort('failed')
    })
    await pay(page)
    await until(page, 'the failed send said', () => document.querySelector('[data-testid="counter-message"]')?.textContent.includes('F10'))
    const sold = (await call(page, 'hub_sales', { days: 1 })).ok.rows.length
    // The owner moves the counter to another depot: the program starts again.
    await loginAs(door, 'owner')
    await doorCall(door, 'hub_set_counter_warehouse', { warehouse: id }).catch(() => undefined)
    for (let tries = 0; ; tries++) {
      const back = await doorCall(door, 'hub_session').catch(() => undefined)
      if (back && 'ok' in back && back.ok === null) break
      assert.ok(tries < 1200, 'the door did not come back within two minutes')
      await new Promise((r) => setTimeout(r, 100))
    }
    await loginAs(door, 'manager')
    // The page reloaded on the new depot sends the sale again as it starts.
    await page.reload()
    await page.getByTestId('receipt').waitFor(BOUNDED)
    const number = await saleNumber(page)
    assert.equal(await soldUnder(page, number), 1, 'posted once')
    assert.equal((await call(page, 'hub_sales', { days: 1 })).ok.rows.length, sold, 'nothing posted again')
    assert.equal(await page.getByTestId('line').count(), 0)
    await page.getByTestId('receipt-close').click()
    await page.keyboard.press('F10')
    assert.equal(await page.getByTestId('payment').count(), 0, 'no basket left to sell again')
    // The answer's stock was the old depot's: the counter keeps the new one's, which holds no couscous.
    await scan(page, COUSCOUS)
    await untilLines(page, 1)
    await page.getByTestId('qty').first().fill('40')
    await page.getByTestId('qty').first().press('Enter')
    await until(page, 'Manque 40 on the line', () => /40/.test(document.querySelector('[data-testid="line"]')?.textContent.match(/Manque\s*([\d\s]+)/)?.[1] ?? ''))
    assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_FAILED|net::/.test(p)), [])
    await page.close()
  })
})
