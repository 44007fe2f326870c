// The page's start: the login's reads go out with the script, the frame is
// first drawn holding the login, and the counter's screen and module and the
// other languages' words, left until the login shows its staff list, are
// still fetched without anyone asking. A staff list read at the start is not shown again after a logout.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { DEMO_PINS, doorCall, loginAs, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('start')
})
after(async () => {
  await door?.stop()
})

test('the counter is fetched once the login shows its list, the frame first drawn holding the login', async () => {
  const page = await door.browser.newPage()
  // What the first frame drawn with anything in #app holds.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      const app = document.getElementById('app')
      if (!app || app.childElementCount === 0) return
      observer.disconnect()
      requestAnimationFrame(() => (window.firstFrame = { login: !!app.querySelector('[data-testid="login"]') }))
    }).observe(document, { childList: true, subtree: true })
  })
  const listedWhen = (pattern) =>
    new Promise((resolve) => {
      void page.route(pattern, async (route) => {
        resolve(await page.evaluate(() => document.querySelectorAll('[data-testid="login"] .person').length))
        await route.continue()
      })
    })
  const module = listedWhen(/\/assets\/counter-[^/]+\.wasm$/)
  const screen = listedWhen(/\/assets\/CounterScreen-[^/]+\.js$/)
  const words = listedWhen(/\/assets\/ar-[^/]+\.js$/)
  await page.goto(door.address)
  assert.ok((await module) > 0, 'the counter module was asked for before the staff list showed')
  assert.ok((await screen) > 0, 'the counter screen was asked for before the staff list showed')
  assert.ok((await words) > 0, 'the Arabic words were asked for before the staff list showed')
  // Set at that frame, which may come after the list was first seen.
  assert.deepEqual(await (await page.waitForFunction(() => window.firstFrame)).jsonValue(), { login: true })
  await page.close()
})

test('after a logout the login lists the staff as they are then', async () => {
  await loginAs(door, 'owner')
  const page = await door.browser.newPage()
  await page.goto(door.address)
  await page.waitForSelector('nav.menu')
  // Added after the page read the staff at its start.
  const added = await doorCall(door, 'hub_add_staff', { name: 'Yacine', role: 'cashier', pin: '8251', approverPin: DEMO_PINS.owner })
  assert.ok(added.ok, JSON.stringify(added.err))
  await page.getByTestId('logout').click()
  await page.locator('[data-testid="login"] .person', { hasText: 'Yacine' }).waitFor()
  await page.close()
})
