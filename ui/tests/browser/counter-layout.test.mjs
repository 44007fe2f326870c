// The counter and the top bar at the window's own size, 1366 × 768, in the
// three languages: with the guide shown a cashier sees eight ticket lines,
// each product's name and level whole, and the totals without scrolling;
// every top-bar item keeps its whole text beside the widest sync badge, on
// the counter and on an owner's screen; the totals' labels hold on one line;
// and the sync badge's dot comes to rest.
// Checked by geometry (boxes and scroll widths), never by pixels.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { doorCall, loginAs, shot, startDemoDoor, startIn } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-layout')
})
after(async () => {
  await door?.stop()
})

const LANGS = ['fr', 'ar', 'en']
const ROLE_CASHIER = { fr: 'Vendeur', ar: 'البائع', en: 'Cashier' }
// Eight products, one line each.
const CODES = ['6139990000011', '6139990000035', '6139990000059', '6139990000066', '6139990000073', '6139990000080', '6139990000097', '6139990000103']

// The widest badge: the longest state with both counts.
const WIDEST_SYNC = { state: 'syncing', pending: 9999, rejected: 9999, last_ok_ms: null }

async function windowPage(role, lang) {
  await loginAs(door, role)
  const page = await door.browser.newPage()
  await page.setViewportSize({ width: 1366, height: 768 })
  await page.route('**/ipc/hub_sync_status', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value: WIDEST_SYNC }) }),
  )
  await startIn(page, lang)
  await page.goto(door.address)
  await page.waitForSelector('nav.menu')
  await page.waitForSelector('[data-testid="sync-badge"]')
  return page
}

async function scan(page, code) {
  await page.getByTestId('scan').focus()
  await page.keyboard.type(code, { delay: 4 })
  await page.keyboard.press('Enter')
}

// Each item of the top bar: its box, whether its text is cut (scroll width
// beyond its client width, for itself or any descendant), and its text.
function topBarItems(page) {
  return page.evaluate(() => {
    const top = document.querySelector('header.top')
    const items = [...top.children].filter((el) => !el.classList.contains('spacer'))
    const cut = (el) => [el, ...el.querySelectorAll('*')].some((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflow !== 'visible')
    const box = top.getBoundingClientRect()
    return {
      bar: { left: box.left, right: box.right },
      items: items.map((el) => {
        const r = el.getBoundingClientRect()
        const input = el.querySelector('input')
        return {
          name: el.className || el.tagName,
          left: r.left,
          right: r.right,
          top: r.top,
          bottom: r.bottom,
          cut: cut(el),
          // A placeholder is cut when its text is wider than the field.
          placeholderCut: input ? (() => {
            const c = document.createElement('canvas').getContext('2d')
            c.font = getComputedStyle(input).font
            return c.measureText(input.placeholder).width > input.clientWidth
          })() : false,
        }
      }),
    }
  })
}

function assertTopBarWhole(where, { bar, items }) {
  for (const it of items) {
    assert.ok(!it.cut, `${where}: ${it.name} is cut`)
    assert.ok(!it.placeholderCut, `${where}: ${it.name}'s placeholder is cut`)
    assert.ok(it.left >= bar.left - 0.5 && it.right <= bar.right + 0.5, `${where}: ${it.name} leaves the bar`)
  }
  for (let i = 0; i < items.length; i++) {
    for (let j = i + 1; j < items.length; j++) {
      const [a, b] = [items[i], items[j]]
      const apart = a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5
      assert.ok(apart, `${where}: ${a.name} and ${b.name} overlap`)
    }
  }
}

for (const lang of LANGS) {
  test(`${lang}: eight ticket lines and the totals in view with the guide, the top bar whole`, async () => {
    const page = await windowPage('cashier', lang)
    const session = (await doorCall(door, 'hub_session')).ok
    await page.waitForSelector('[data-testid="scan"]')
    assert.ok(await page.locator('.guide').isVisible(), 'the guide is shown')
    for (const code of CODES) await scan(page, code)
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="line"]').length === n, CODES.length)
    await page.evaluate(() => window.scrollTo(0, 0))
    const view = await page.evaluate(() => {
      const inView = (el) => {
        const r = el.getBoundingClientRect()
        return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth
      }
      return {
        lines: [...document.querySelectorAll('[data-testid="line"]')].map(inView),
        totals: inView(document.querySelector('[data-testid="totals"] dl')),
        validate: inView(document.querySelector('[data-testid="validate"]')),
        scrolls: document.scrollingElement.scrollHeight > innerHeight,
        // A name or a level is whole when its text lies within its cell, on
        // two lines at most (the rectangles of its text, grouped by line).
        cut: [...document.querySelectorAll('[data-testid="line"]')].flatMap((row) =>
          [row.cells[1], row.cells[2]].filter((cell) => {
            const range = document.createRange()
            range.selectNodeContents(cell)
            const box = cell.getBoundingClientRect()
            const rects = [...range.getClientRects()].filter((r) => r.width > 0)
            const middles = rects.map((r) => (r.top + r.bottom) / 2).sort((a, b) => a - b)
            const lines = middles.filter((m, i) => i === 0 || m - middles[i - 1] > 7).length
            return lines > 2 || rects.some((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5)
          }).map((cell) => cell.textContent.trim()),
        ),
        labels: [...document.querySelectorAll('[data-testid="totals"] dt')].map((dt) => {
          const lineHeight = parseFloat(getComputedStyle(dt).lineHeight) || dt.getBoundingClientRect().height
          return { text: dt.textContent, lines: Math.round(dt.getBoundingClientRect().height / lineHeight) }
        }),
      }
    })
    await shot(page, `counter-layout-${lang}.png`)
    assert.deepEqual(view.lines, CODES.map(() => true), 'every ticket line in view')
    assert.deepEqual(view.cut, [], 'every name and level whole')
    assert.ok(view.totals, 'the totals in view')
    assert.ok(view.validate, 'the validate button in view')
    for (const l of view.labels) assert.equal(l.lines, 1, `"${l.text}" holds on one line`)
    assertTopBarWhole(`${lang} counter`, await topBarItems(page))
    // The name over the role, the separator between them in view.
    const who = await page.evaluate(() => {
      const el = document.querySelector('header.top .user .who')
      const sep = el.querySelector('.sep')
      return { text: el.textContent, sep: sep?.getBoundingClientRect().width ?? 0, lines: el.children.length }
    })
    assert.equal(who.text, `${session.name} · ${ROLE_CASHIER[lang]}`)
    assert.ok(who.sep > 0, 'the separator shows')
    await page.close()
  })

  test(`${lang}: the owner's top bar whole on the stock screen`, async () => {
    const page = await windowPage('owner', lang)
    await page.click('nav.menu [data-screen="stock"]')
    await page.waitForSelector('[data-testid="top-search"]')
    await shot(page, `top-bar-owner-${lang}.png`)
    assertTopBarWhole(`${lang} owner`, await topBarItems(page))
    await page.close()
  })
}

test('the sync badge pulses, then rests: an idle window does not repaint', async () => {
  const page = await windowPage('cashier', 'fr')
  await page.waitForFunction(() => document.getAnimations().length === 0)
  await page.close()
})
