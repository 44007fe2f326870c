// The counter on a full ticket: 200 lines scroll in the ticket's own box,
// which draws only the lines in view plus a few, while scanning, the arrows,
// Delete and the totals behave as on a short ticket, and the page does not
// grow with the ticket. At the window's size, 1366 × 768.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, openScreen, shot, startDemoDoor } from './demo-door.mjs'

const LINES = 200 // the most a ticket holds
const code = (i) => `2${String(100000000000 + i).slice(1)}`
const price = (i) => 100 + i // DA, tax excluded
const name = (i) => `Article de liste ${i}`

let door
before(async () => {
  door = await startDemoDoor('speed')
  const { page } = await openScreen(door, { role: 'owner' })
  const rows = ['reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de']
  for (let i = 0; i < LINES + 1; i++) rows.push(`L${i};${name(i)};صنف ${i};std;non;piece;1;${code(i)};${price(i)},00;1`)
  const imported = await call(page, 'hub_import_catalogue', { text: rows.join('\n') + '\n' })
  assert.ok(!imported.err, `import: ${JSON.stringify(imported.err)}`)
  await page.close()
})
after(async () => {
  await door?.stop()
})

async function counterPage(lang) {
  const opened = await openScreen(door, { role: 'owner', lang })
  await opened.page.setViewportSize({ width: 1366, height: 768 })
  await opened.page.waitForFunction((n) => Number(document.querySelector('[data-testid="tiles-fold"] .count')?.textContent) > n, LINES)
  return opened
}

async function scan(page, text) {
  await page.getByTestId('scan').focus()
  await page.keyboard.insertText(text)
  await page.keyboard.press('Enter')
}

// What the ticket shows: the lines drawn, the selected one, and whether it
// lies wholly inside the ticket's box and the window.
function ticket(page) {
  return page.evaluate(() => {
    const box = document.querySelector('[data-testid="ticket"] .lines')
    const head = box.querySelector('thead').getBoundingClientRect()
    const b = box.getBoundingClientRect()
    const drawn = [...box.querySelectorAll('[data-testid="line"]')]
    const selected = drawn.find((tr) => tr.getAttribute('aria-selected') === 'true')
    const r = selected?.getBoundingClientRect()
    return {
      drawn: drawn.length,
      selected: selected && {
        row: Number(selected.getAttribute('aria-rowindex')) - 2,
        name: selected.querySelector('.name').textContent,
        count: selected.querySelector('.qty').value,
        inBox: r.top >= head.bottom - 0.5 && r.bottom <= b.bottom + 0.5,
        inWindow: r.top >= 0 && r.bottom <= innerHeight,
      },
      rows: Number(box.querySelector('table').getAttribute('aria-rowcount')) - 1,
      net: document.querySelector('[data-testid="totals"] dd').textContent.replace(/[^\d,]/g, ''),
      pageHeight: document.scrollingElement.scrollHeight,
      boxBottom: b.bottom + scrollY,
    }
  })
}

const netText = (da) => `${da},00`
const sum = (ids) => ids.reduce((a, i) => a + price(i), 0)

async function press(page, key, times) {
  for (let i = 0; i < times; i++) await page.keyboard.press(key)
}

test('a 200-line ticket: scans, arrows to both ends, Delete out of view and the totals as on a short one, a bounded number of rows drawn', async () => {
  const { page, problems } = await counterPage('fr')
  // Thirty lines fill the box already; the page is as tall with 200.
  const FILLED = 30
  for (let i = 0; i < FILLED; i++) await scan(page, code(i))
  await page.waitForFunction((n) => document.querySelector('[data-testid="ticket"] table').getAttribute('aria-rowcount') === String(n + 1), FILLED)
  const filled = await ticket(page)

  for (let i = FILLED; i < LINES; i++) await scan(page, code(i))
  await page.waitForFunction((n) => document.querySelector('[data-testid="line"][aria-selected="true"]')?.getAttribute('aria-rowindex') === String(n + 1), LINES)
  let now = await ticket(page)
  await shot(page, 'speed-ticket-200.png')
  assert.equal(now.rows, LINES)
  assert.ok(now.drawn < 40, `${now.drawn} rows drawn of ${LINES}`)
  assert.deepEqual(now.selected, { row: LINES - 1, name: name(LINES - 1), count: '1', inBox: true, inWindow: true }, 'the last scan selected and in view')
  assert.equal(now.net, netText(sum([...Array(LINES).keys()])))
  assert.equal(now.pageHeight, filled.pageHeight, 'the page keeps its height')
  assert.ok(now.boxBottom <= 768, `the ticket's box ends in the window (${now.boxBottom})`)

  // One more line is refused: the ticket is full.
  await scan(page, code(LINES))
  await page.getByTestId('counter-message').waitFor()
  assert.equal((await ticket(page)).rows, LINES)

  await press(page, 'ArrowUp', LINES + 1)
  now = await ticket(page)
  assert.deepEqual(now.selected, { row: 0, name: name(0), count: '1', inBox: true, inWindow: true }, 'the arrows reach the first line')
  await press(page, 'ArrowDown', LINES + 1)
  now = await ticket(page)
  assert.deepEqual(now.selected, { row: LINES - 1, name: name(LINES - 1), count: '1', inBox: true, inWindow: true }, 'and the last')

  // The ticket scrolled back to its top by hand: the selected last line is
  // out of view and out of the page; Delete still takes it.
  await page.evaluate(() => (document.querySelector('[data-testid="ticket"] .lines').scrollTop = 0))
  await page.waitForFunction(() => document.querySelector('[data-testid="line"][aria-selected="true"]') === null)
  await page.keyboard.press('Delete')
  await page.waitForFunction((n) => document.querySelector('[data-testid="ticket"] table').getAttribute('aria-rowcount') === String(n), LINES)
  now = await ticket(page)
  assert.deepEqual(now.selected, { row: LINES - 2, name: name(LINES - 2), count: '1', inBox: true, inWindow: true }, 'the line before it selected and in view')
  assert.equal(now.net, netText(sum([...Array(LINES - 1).keys()])))

  // A scan of a line far up raises its count and brings it into view.
  await scan(page, code(3))
  await page.waitForFunction(() => document.querySelector('[data-testid="line"][aria-selected="true"] .qty')?.value === '2')
  now = await ticket(page)
  assert.deepEqual(now.selected, { row: 3, name: name(3), count: '2', inBox: true, inWindow: true })
  assert.equal(now.net, netText(sum([...Array(LINES - 1).keys()]) + price(3)))
  assert.ok(now.drawn < 40, `${now.drawn} rows drawn`)
  assert.deepEqual(problems, [])
  await page.close()
})

// The page's first script carries French words only; another language's
// words are their own script, loaded before anything is drawn in it.
test('a page in Arabic draws its first picture in Arabic words', async () => {
  await door.browser.addInitScript(() => {
    if (window.__firstLogout !== undefined) return
    window.__firstLogout = null
    new MutationObserver(() => {
      const button = document.querySelector('[data-testid="logout"]')
      if (button && window.__firstLogout === null) window.__firstLogout = button.textContent.trim()
    }).observe(document, { subtree: true, childList: true, characterData: true })
  })
  const { page, problems } = await openScreen(door, { role: 'cashier', lang: 'ar' })
  await page.waitForFunction(() => window.__firstLogout)
  const first = await page.evaluate(() => window.__firstLogout)
  assert.equal(first, 'إغلاق الجلسة')
  assert.equal(await page.locator('html').getAttribute('dir'), 'rtl')
  assert.deepEqual(problems, [])
  await page.close()
})

// The login's own script holds only French (its first picture without the
// other words is the page's start test's); once the page is drawn the other
// languages' words follow unasked, so a switch is at once.
test('a page in French is drawn in French, then takes the other words and speaks each language asked', async () => {
  const { page, problems } = await openScreen(door, { role: 'owner', lang: 'fr' })
  await page.getByTestId('scan').waitFor()
  assert.equal(await page.getByTestId('logout').innerText(), 'Fermer la session')
  await page.waitForFunction(() =>
    ['ar', 'en'].every((l) => performance.getEntriesByType('resource').some((e) => e.name.includes(`/assets/${l}-`))),
  )

  await page.click('[data-lang="ar"]')
  await page.waitForFunction(() => document.documentElement.lang === 'ar')
  assert.equal(await page.getByTestId('logout').innerText(), 'إغلاق الجلسة')

  await page.click('nav.menu [data-screen="stock"]')
  await page.waitForSelector('[data-testid="top-search"]')
  await page.click('[data-lang="en"]')
  await page.waitForFunction(() => document.documentElement.lang === 'en')
  assert.equal(await page.getByTestId('logout').innerText(), 'Log out')
  assert.deepEqual(problems, [])
  await page.close()
})
