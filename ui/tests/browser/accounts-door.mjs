// The accounts screens' view of the demo door: a page in a language, a
// command answered as its value (or {refused: text}), a login with a drawer
// holding a float (cash expenses and supplier payments draw on it).
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import path from 'node:path'

import { artifacts, call as rawCall, loginAs as loginDemo, startDemoDoor as start, startIn } from './demo-door.mjs'

export async function startDemoDoor(name) {
  const door = await start(name)

  async function openPage(lang = 'fr') {
    const page = await door.browser.newPage()
    const problems = []
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()))
    page.on('pageerror', (e) => problems.push(String(e)))
    await page.setViewportSize({ width: 1366, height: 900 })
    await startIn(page, lang)
    await page.goto(door.address)
    await page.waitForFunction(() => document.querySelector('#app')?.textContent?.includes('Korvane'))
    return { page, problems }
  }

  async function call(page, name, args = {}) {
    const answer = await rawCall(page, name, args)
    return 'ok' in answer ? answer.ok : { refused: answer.err }
  }

  // Logs the demo member of that role in, opens a drawer with a float when
  // none is open, and reloads so the shell starts on that session.
  async function loginAs(page, role) {
    const session = await loginDemo(door, role, '10000.00')
    assert.equal(session.role, role)
    await page.reload()
    await page.waitForSelector('nav.menu')
    return session
  }

  const showScreen = (page, screen) => page.click(`nav.menu [data-screen="${screen}"]`)

  // The whole page at once: the window grows to the page's height, so the
  // sticky side bar and top bar are drawn where they stand.
  async function shot(page, file) {
    mkdirSync(artifacts, { recursive: true })
    const size = page.viewportSize()
    const height = await page.evaluate(() => document.documentElement.scrollHeight)
    await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) })
    await page.screenshot({ path: path.join(artifacts, file) })
    await page.setViewportSize(size)
  }

  return { ...door, openPage, call, loginAs, showScreen, shot }
}
