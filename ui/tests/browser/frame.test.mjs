// The frame at the window's own size, as a new user meets it: the whole
// sidebar fits, a dialog that cannot be dismissed keeps the keyboard, a
// drawer close the core refuses stays readable, the palette's choice follows
// the keys, not a mouse left resting where the list opens, and Escape closes
// the dialog on top only; the palette over a dialog keeps Tab and hands the
// focus back.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, openScreen, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('frame')
})
after(async () => {
  await door?.stop()
})

// Resolves in the n-th animation frame from now: what the browser does at a
// frame (its hover update under a resting mouse) has been done by then.
const framesDrawn = (page, n) =>
  page.evaluate((n) => new Promise((done) => {
    const next = (left) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)))
    next(n)
  }), n)

test('at 1366 × 768 the sidebar fits, its demo note shown', async () => {
  const { page } = await openScreen(door, { role: 'owner' })
  await page.setViewportSize({ width: 1366, height: 768 })
  const box = await page.locator('.side').boundingBox()
  const note = await page.locator('.demo-note').boundingBox()
  assert.ok(box.height <= 768, `sidebar ${box.height}px tall`)
  assert.ok(note && note.y + note.height <= 768, 'the demo note is on screen')
  await page.close()
})

test('Tab stays in the drawer dialog, which nothing behind it can be reached around', async () => {
  const { page } = await openScreen(door, { role: 'cashier' })
  const drawer = (await call(page, 'hub_drawer')).ok
  assert.ok((await call(page, 'hub_close_drawer', { sessionId: drawer.session, counted: drawer.expected })).ok)
  await page.reload()
  await page.getByTestId('drawer-dialog').waitFor()
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab')
    assert.ok(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')), `focus left the dialog at Tab ${i + 1}`)
  }
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), true)
  // The drawer is opened again for the next test.
  await page.getByTestId('drawer-amount').fill('0')
  await page.getByTestId('drawer-submit').click()
  await page.getByTestId('drawer-dialog').waitFor({ state: 'detached' })
  assert.equal(await page.evaluate(() => document.getElementById('app').inert), false)
  await page.close()
})

test('a close refused because the drawer was closed elsewhere shows why', async () => {
  const { page } = await openScreen(door, { role: 'manager' })
  const drawer = (await call(page, 'hub_drawer')).ok
  // The page's polls keep seeing the drawer it opened the dialog for.
  let seen
  await page.route('**/ipc/hub_drawer', async (route) => {
    seen ??= await (await route.fetch()).text()
    await route.fulfill({ body: seen, contentType: 'application/json' })
  })
  await page.getByTestId('drawer-close').click()
  await page.getByTestId('drawer-dialog').waitFor()
  // Another window closes the same drawer meanwhile.
  assert.ok((await call(page, 'hub_close_drawer', { sessionId: drawer.session, counted: drawer.expected })).ok)
  // The counted cash is asked twice.
  await page.getByTestId('drawer-amount').fill('10')
  await page.getByTestId('drawer-submit').click()
  await page.getByTestId('drawer-check').waitFor()
  await page.getByTestId('drawer-submit').click()
  const alert = page.getByTestId('drawer-alert')
  await alert.waitFor()
  assert.match(await alert.innerText(), /La caisse est fermée|Déjà enregistré autrement/)
  await shot(page, 'drawer-refused-fr.png')
  await page.close()
})

test('Ctrl+K reaches the stock screen by its first letters; F1 shows the shortcuts; the badge says local', async () => {
  const { page, problems } = await openScreen(door, { role: 'owner' })
  if (await page.getByTestId('drawer-dialog').count()) {
    await page.getByTestId('drawer-amount').fill('0')
    await page.getByTestId('drawer-submit').click()
    await page.getByTestId('drawer-dialog').waitFor({ state: 'detached' })
  }
  await page.keyboard.press('Control+k')
  await page.getByTestId('palette').waitFor()
  await page.keyboard.type('Sto')
  assert.equal(await page.locator('[data-testid="palette"] [aria-selected="true"]').getAttribute('data-command'), 'go-stock')
  await shot(page, 'palette-fr.png')
  await page.keyboard.press('Enter')
  await page.getByTestId('palette').waitFor({ state: 'detached' })
  assert.equal(await page.locator('nav.menu [aria-current="page"]').getAttribute('data-screen'), 'stock')

  await page.keyboard.press('F1')
  await page.getByTestId('shortcuts').waitFor()
  assert.match(await page.getByTestId('shortcuts').innerText(), /Réimprimer le dernier ticket/)
  await page.keyboard.press('Escape')
  await page.getByTestId('shortcuts').waitFor({ state: 'detached' })

  const badge = page.getByTestId('sync-badge')
  await badge.waitFor()
  assert.match(await badge.innerText(), /Local \(sans cloud\)/)
  assert.doesNotMatch(await badge.innerText(), /en attente/)
  assert.deepEqual(problems, [])
  await page.close()
})

test('the palette opens on its first command under a resting mouse, a moving mouse picks its row, and its keys work after a click beside the rows', async () => {
  const { page } = await openScreen(door, { role: 'cashier' })
  const current = () => page.locator('[data-testid="palette"] [aria-selected="true"]').getAttribute('data-command')
  // Opened twice with the mouse left where the list's rows will be.
  for (const y of [290, 250]) {
    await page.mouse.click(683, y)
    await page.keyboard.press('Control+k')
    await page.getByTestId('palette').waitFor()
    await framesDrawn(page, 3) // the browser updates the hover at a frame after the list is laid out
    assert.equal(await current(), 'go-counter')
    if (y === 290) await page.keyboard.press('Escape')
  }
  await page.keyboard.press('ArrowDown')
  assert.equal(await current(), 'go-orders')
  await page.locator('[data-command="go-deliveries"]').hover()
  assert.equal(await current(), 'go-deliveries')
  // A click beside the rows leaves the keys to the palette and the typing to its field.
  await page.locator('[data-testid="palette"] .group').first().click()
  await page.keyboard.type('Liv')
  assert.equal(await page.getByTestId('palette-input').inputValue(), 'Liv')
  await page.locator('[data-testid="palette"] footer').click()
  await page.keyboard.press('Escape')
  await page.getByTestId('palette').waitFor({ state: 'detached' })
  await page.close()
})

test('Escape closes only the dialog on top: the shortcuts over the close dialog, then the close dialog', async () => {
  const { page } = await openScreen(door, { role: 'cashier' })
  await page.getByTestId('drawer-close').click()
  await page.getByTestId('drawer-amount').fill('12')
  await page.keyboard.press('F1')
  await page.getByTestId('shortcuts').waitFor()
  await page.keyboard.press('Escape')
  await page.getByTestId('shortcuts').waitFor({ state: 'detached' })
  assert.equal(await page.getByTestId('drawer-amount').inputValue(), '12')
  await page.keyboard.press('Escape')
  await page.getByTestId('drawer-dialog').waitFor({ state: 'detached' })
  await page.close()
})

test('the palette over the close dialog keeps Tab to itself and gives the focus back to the count', async () => {
  const { page } = await openScreen(door, { role: 'cashier' })
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))
  await page.getByTestId('drawer-close').click()
  await page.getByTestId('drawer-amount').fill('12')
  await page.keyboard.press('Control+k')
  await page.getByTestId('palette').waitFor()
  for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
    await page.keyboard.press(key)
    assert.equal(await focused(), 'palette-input', key)
  }
  await page.keyboard.press('Escape')
  await page.getByTestId('palette').waitFor({ state: 'detached' })
  assert.equal(await focused(), 'drawer-amount')
  await page.keyboard.type('3')
  assert.equal(await page.getByTestId('drawer-amount').inputValue(), '123')
  await page.close()
})

test('in Arabic the page and its right-to-left parts carry no red edge of the deliveries\' late rows', async () => {
  const { page } = await openScreen(door, { role: 'cashier', lang: 'ar' })
  const shadows = await page.evaluate(() => [...document.querySelectorAll('[dir="rtl"]')].map((el) => getComputedStyle(el).boxShadow))
  assert.ok(shadows.length >= 2) // the page and its language button
  assert.deepEqual([...new Set(shadows)], ['none'])
  await page.close()
})

test('at 1366 × 768 the top bar keeps its tools apart in every language', async () => {
  for (const lang of ['fr', 'ar', 'en']) {
    const { page } = await openScreen(door, { role: 'owner', lang })
    await page.setViewportSize({ width: 1366, height: 768 })
    const [logout, languages] = await page.evaluate(() =>
      [document.querySelector('[data-testid="logout"]'), document.querySelector('.top > :last-child')].map((e) => {
        const r = e.getBoundingClientRect()
        return [r.left, r.right]
      }),
    )
    assert.ok(logout[1] <= languages[0] || languages[1] <= logout[0], `${lang}: the logout button ${logout} runs into the languages ${languages}`)
    await page.close()
  }
})
