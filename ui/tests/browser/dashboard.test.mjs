// The dashboard: the built-in sample outside the shell, then the demo books'
// figures as the core answers them, the getting-started steps, a panel moved
// by its handle and kept, and the alert of a refused reload.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, dragOnto, openScreen, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('dashboard')
})
after(async () => {
  await door?.stop()
})

const money = (text) => {
  const [whole, fraction] = text.replace('-', '').split('.')
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f')
  return `${text.startsWith('-') ? '-' : ''}${grouped},${fraction}\u00a0DA`
}

test('outside the shell the sample is shown in the three languages, and nothing is sent', async () => {
  const page = await door.browser.newPage()
  await page.setViewportSize({ width: 1366, height: 900 })
  let commands = 0
  page.on('request', (r) => r.url().includes('/ipc/') && commands++)
  await page.goto(new URL(door.address).origin + '/')
  await page.waitForSelector('nav.menu')
  assert.deepEqual(await page.locator('nav.menu [data-screen]').evaluateAll((els) => els.map((e) => e.dataset.screen)), ['dashboard', 'counter'])
  await page.click('nav.menu [data-screen="dashboard"]')
  await page.waitForSelector('[data-testid="activity"]')
  assert.equal(await page.locator('[data-testid="dash-sample"]').textContent(), 'Exemple fictif (navigateur, sans hub)')
  assert.equal(await page.locator('[data-testid="dash-net"]').textContent(), '477\u202f100,00\u00a0DA')
  assert.match(await page.locator('.title-row').textContent(), /Aujourd'hui · 21\/10\/2026/)
  assert.match(await page.locator('[data-testid="advances"]').textContent(), /^Avances reçues : 30\u202f000,00\u00a0DA$/)
  // Without the stock, its panels are hidden; the two cheques are listed, the credited one flagged.
  assert.deepEqual(await page.locator('.panel').evaluateAll((els) => els.map((e) => e.dataset.panel)), ['mix', 'week', 'months', 'cheques'])
  assert.equal(await page.locator('.cheques tbody tr.credited').count(), 1)
  assert.match(await page.locator('.cheques tbody tr.credited').textContent(), /vente avoirée : chèque peut-être rendu/)
  assert.equal(await page.locator('.week .bar.current .fill').getAttribute('style'), 'block-size: 78.2%;')
  assert.equal(await page.locator('[data-quick]').count(), 1, 'only the counter tile: the one other screen shown')
  await shot(page, 'dashboard-sample-fr.png')
  for (const [lang, title] of [['ar', 'لوحة القيادة'], ['en', 'Dashboard']]) {
    await page.click(`[data-lang="${lang}"]`)
    await page.waitForFunction((l) => document.documentElement.lang === l, lang)
    assert.equal(await page.locator('h1').textContent(), title)
    await shot(page, `dashboard-sample-${lang}.png`)
  }
  await page.click('[data-lang="fr"]')
  await page.waitForFunction(() => document.documentElement.lang === 'fr')
  assert.equal(commands, 0)
  await page.close()
})

test('the demo books: figures as the core answers them, the steps left, a panel moved and kept', async () => {
  const { page, problems } = await openScreen(door, { screen: 'dashboard' })
  // The figures, the stock and the best sellers are asked one after the
  // other: the best sellers' panel is the last of them to show.
  await page.waitForSelector('[data-panel="top"]')
  const dash = (await call(page, 'hub_dashboard')).ok
  const stock = (await call(page, 'hub_stock')).ok
  assert.equal(await page.locator('[data-testid="dash-net"]').textContent(), money(dash.net))
  assert.equal(await page.locator('[data-testid="dash-sample"]').count(), 0)
  assert.match(await page.locator('[data-testid="inventory"]').textContent(), new RegExp(`Articles${stock.rows.length}`))
  assert.deepEqual(await page.locator('.panel').evaluateAll((els) => els.map((e) => e.dataset.panel)), [
    'mix', 'health', 'week', 'months', 'low', 'out', 'top', 'cheques',
  ])
  // Demo books have products, customers, staff and sales; no phone is paired.
  await page.waitForSelector('[data-testid="start"]')
  const open = await page.locator('[data-testid="start"] li').evaluateAll((els) =>
    els.filter((e) => !e.classList.contains('done')).map((e) => e.dataset.step),
  )
  assert.deepEqual(open, ['phone'])
  assert.match(await page.locator('[data-testid="start"] .count').textContent(), /^4 \/ 5 étapes faites$/)
  await shot(page, 'dashboard-fr.png')

  // The cheques panel dragged by its handle onto the first panel.
  await dragOnto(page, '[data-panel="cheques"] .handle', '[data-panel="mix"]')
  const moved = ['cheques', 'mix', 'health', 'week', 'months', 'low', 'out', 'top']
  assert.deepEqual(await page.locator('.panel').evaluateAll((els) => els.map((e) => e.dataset.panel)), moved)
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('korva-pref-dash.order'))), moved)

  // The phone step opens the phones screen.
  await page.click('[data-step="phone"] .go')
  await page.waitForFunction(() => document.title === 'Korvane — Téléphones')
  await page.click('nav.menu [data-screen="dashboard"]')
  await page.waitForSelector('[data-panel="cheques"]')
  assert.equal(await page.locator('.panel').first().getAttribute('data-panel'), 'cheques')
  await page.click('[data-testid="layout-reset"]')
  assert.equal(await page.locator('.panel').first().getAttribute('data-panel'), 'mix')
  assert.equal(await page.evaluate(() => localStorage.getItem('korva-pref-dash.order')), null)

  // Hiding the steps is kept.
  await page.click('[data-testid="start-hide"]')
  assert.equal(await page.locator('[data-testid="start"]').count(), 0)
  assert.equal(await page.evaluate(() => localStorage.getItem('korva-pref-dash.start')), 'true')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a reload refused by the core shows its alert and keeps the figures; Arabic and English once', async () => {
  const { page } = await openScreen(door, { screen: 'dashboard' })
  await page.waitForSelector('[data-testid="activity"]')
  const net = await page.locator('[data-testid="dash-net"]').textContent()
  await call(page, 'hub_logout')
  await page.click('[data-testid="dash-refresh"]')
  await page.waitForSelector('[data-testid="dash-error"]')
  assert.equal(await page.locator('[data-testid="dash-error"]').textContent(), 'Tableau de bord indisponible')
  assert.equal(await page.locator('[data-testid="dash-net"]').textContent(), net)
  await shot(page, 'dashboard-refused-fr.png')
  await page.close()

  for (const [lang, title, due] of [['ar', 'لوحة القيادة', 'الاستحقاق'], ['en', 'Dashboard', 'Due']]) {
    const { page, problems } = await openScreen(door, { lang, screen: 'dashboard' })
    await page.waitForSelector('[data-testid="inventory"]')
    assert.equal(await page.locator('h1').textContent(), title)
    if (await page.locator('.cheques').count()) assert.equal(await page.locator('.cheques th').first().textContent(), due)
    await shot(page, `dashboard-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})
