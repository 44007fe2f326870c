// The counter's page and the session it works under. A session ended behind
// the page (another tab's wrong PIN, a logout on another tab, a restart of
// the program) brings the login gate back over the page on its next command,
// and the same member's login finds the ticket and the held ones as they
// were, after F5 too; another member's login sees none of it. A logout after
// F8 keeps that member's held ticket for their next login. The page takes
// the door's token out of the address bar once it has read it.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { DEMO_PINS, counterPage, doorCall, loginAs, scan, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-session')
})
after(async () => {
  await door?.stop()
})

const COUSCOUS = '6139990000011'
const MILK = '6139990000158'
const BOUNDED = { timeout: 120_000 }
const untilLines = (page, n) => page.waitForFunction((k) => document.querySelectorAll('[data-testid="line"]').length === k, n, BOUNDED)
const member = async (role) => (await doorCall(door, 'hub_staff')).ok.find((s) => s.role === role)

// The login as the page shows it, over the page or in its place.
async function logIn(page, role) {
  const who = await member(role)
  const login = page.locator('[data-testid="login"]')
  await login.locator('.person', { hasText: who.name }).click()
  await login.locator('input[type="password"]').fill(DEMO_PINS[role])
  await page.keyboard.press('Enter')
}

// A cashier's page with a two-line ticket and one held.
async function twoLinesAndOneHeld(lang) {
  const opened = await counterPage(door, { role: 'cashier', lang })
  const { page } = opened
  await scan(page, MILK)
  await untilLines(page, 1)
  await page.keyboard.press('F8')
  await untilLines(page, 0)
  await scan(page, COUSCOUS)
  await scan(page, MILK)
  await untilLines(page, 2)
  return opened
}

// How the session ends behind the page.
const ENDINGS = [
  ['another tab\'s wrong PIN', async () => {
    const owner = await member('owner')
    await doorCall(door, 'hub_login', { user: owner.id, pin: '0000' })
  }],
  ['a logout on another tab', () => doorCall(door, 'hub_logout')],
  ['a restart of the program', async () => {
    await loginAs(door, 'owner')
    const counter = (await doorCall(door, 'hub_warehouses')).ok.find((w) => w.counter)
    await doorCall(door, 'hub_set_counter_warehouse', { warehouse: counter.id }).catch(() => undefined)
    for (let tries = 0; ; tries++) {
      const back = await doorCall(door, 'hub_session').catch(() => undefined)
      if (back && 'ok' in back && back.ok === null) break
      assert.ok(tries < 1200, 'the door did not come back within two minutes')
      await new Promise((r) => setTimeout(r, 100))
    }
  }],
]

describe('rights: a page whose session ended elsewhere', () => {
  for (const [how, end] of ENDINGS) {
    test(`after ${how}, F10 brings the login gate back and the same member's login gets the tickets back`, async () => {
      const { page, problems } = await twoLinesAndOneHeld('fr')
      // What the drawer expects: each sale's cash goes into it.
      const drawer = async () => Number((await doorCall(door, 'hub_drawer')).ok.expected)
      const before = await drawer()
      await end()
      await page.keyboard.press('F10')
      await page.getByTestId('login-gate').waitFor(BOUNDED)
      assert.equal(await page.getByTestId('payment').count(), 0, 'no payment taken under the gate')
      await shot(page, `counter-session-gate-fr.png`)
      await logIn(page, 'cashier')
      await page.getByTestId('login-gate').waitFor({ state: 'detached', ...BOUNDED })
      await untilLines(page, 2)
      assert.equal(await page.getByTestId('held-1').count(), 1, 'the held ticket is back')
      assert.equal(await drawer(), before, 'nothing posted')
      // The sale goes once the member is back.
      await page.keyboard.press('F10')
      await page.getByTestId('pay-cash').waitFor(BOUNDED)
      const due = Number((await page.getByTestId('pay-due').innerText()).replace(/[^\d,]/g, '').replace(',', '.'))
      await page.getByTestId('pay-cash').fill('5000')
      await page.getByTestId('pay-change').waitFor(BOUNDED)
      await page.keyboard.press('F10')
      await page.getByTestId('receipt').waitFor(BOUNDED)
      assert.equal((await drawer()).toFixed(2), (before + due).toFixed(2), 'posted once')
      assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_|net::/.test(p)), [])
      await page.close()
    })
  }

  test('F5 once the session ended, then the same login: the ticket and the held one are back', async () => {
    const { page } = await twoLinesAndOneHeld('ar')
    await doorCall(door, 'hub_logout')
    await page.reload()
    await page.locator('[data-testid="login"]').waitFor(BOUNDED)
    await logIn(page, 'cashier')
    await untilLines(page, 2)
    await page.getByTestId('held-1').waitFor(BOUNDED)
    await page.close()
  })

  test('another member over the gate sees none of it; the first member\'s next login has it all back', async () => {
    const { page } = await twoLinesAndOneHeld('en')
    await doorCall(door, 'hub_logout')
    await page.keyboard.press('F10')
    await page.getByTestId('login-gate').waitFor(BOUNDED)
    await logIn(page, 'manager')
    await page.getByTestId('login-gate').waitFor({ state: 'detached', ...BOUNDED })
    await page.getByTestId('scan').waitFor(BOUNDED)
    await untilLines(page, 0)
    assert.equal(await page.getByTestId('held-1').count(), 0)
    await page.getByTestId('logout').click()
    await logIn(page, 'cashier')
    await untilLines(page, 2)
    await page.getByTestId('held-1').waitFor(BOUNDED)
    await page.close()
  })
})

test('rights: a logout after F8 keeps the member\'s held ticket for their next login', async () => {
  const { page } = await counterPage(door, { role: 'cashier' })
  await scan(page, COUSCOUS)
  await untilLines(page, 1)
  await page.keyboard.press('F8')
  await untilLines(page, 0)
  await page.getByTestId('logout').click()
  await logIn(page, 'cashier')
  await page.getByTestId('scan').waitFor(BOUNDED)
  await page.getByTestId('held-1').waitFor(BOUNDED)
  await page.keyboard.press('F9')
  await untilLines(page, 1)
  await page.close()
})

test('rights: once the page has read its token, the address bar no longer shows it, and a reload still reaches the door', async () => {
  const { page } = await counterPage(door, { role: 'cashier' })
  assert.doesNotMatch(page.url(), /token=/)
  await page.reload()
  await page.getByTestId('scan').waitFor(BOUNDED)
  await scan(page, COUSCOUS)
  await untilLines(page, 1)
  await page.close()
})
