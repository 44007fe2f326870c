// The second door on demo books for the screens' browser tests: one scratch
// data folder per test file, the demo rebuild asked for by the reset marker
// before the first start, and a page logged in with a drawer open.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { chromium } from 'playwright-core'
import { writeHubConfig } from '../../../tests/relay/fake/fake_relay.mjs'
import { PATIENCE_MS } from './patience.mjs'

export const DEMO_PINS = { owner: '5371', manager: '4609', cashier: '9604' }
export const artifacts = path.resolve(import.meta.dirname, '../../../test-artifacts')
const dist = path.resolve(import.meta.dirname, '../../dist')
export const coreModule = '/assets/' + readdirSync(path.join(dist, 'assets')).find((f) => /^core-.*\.js$/.test(f))

// With `relay` ({address, token}), the settings name that relay, so the
// worker runs against it.
export async function startDemoDoor(name, { relay } = {}) {
  const serveBin = process.env.KORVANE_SERVE
  assert.ok(serveBin, 'KORVANE_SERVE must name the korvane-serve binary')
  const scratch = mkdtempSync(path.join(tmpdir(), `korvane-${name}-`))
  const data = path.join(scratch, 'data', 'dz.korva.desktop')
  mkdirSync(data, { recursive: true, mode: 0o700 })
  if (relay) writeHubConfig(path.join(scratch, 'data'), relay)
  writeFileSync(path.join(data, 'reset-demo.json'), '{}')
  const server = spawn(serveBin, [], {
    env: { ...process.env, XDG_DATA_HOME: path.join(scratch, 'data'), XDG_RUNTIME_DIR: path.join(scratch, 'run') },
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  const address = await new Promise((resolve, reject) => {
    let out = ''
    server.stdout.on('data', (d) => {
      out += d
      if (out.includes('\n')) resolve(out.split('\n')[0].trim())
    })
    server.on('exit', (code) => reject(new Error(`korvane-serve ended with ${code}`)))
  })
  const browser = await chromium.launchPersistentContext(path.join(scratch, 'chromium'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  })
  // Waits end on what they wait for (an element, a request, a page), or
  // fail saying so once the patience is over.
  browser.setDefaultTimeout(PATIENCE_MS)
  mkdirSync(artifacts, { recursive: true })
  return {
    address,
    browser,
    async stop() {
      await browser.close()
      server.kill('SIGTERM')
      rmSync(scratch, { recursive: true, force: true })
    },
  }
}

// Calls a command from the page, through the page's own command module;
// answers {ok} or {err}.
export function call(page, name, args = {}) {
  return page.evaluate(
    async ([core, n, a]) => {
      const { invoke } = await import(core)
      try {
        return { ok: await invoke(n, a) }
      } catch (e) {
        return { err: e }
      }
    },
    [coreModule, name, args],
  )
}

// A command sent to the door by the test itself, with the page's token:
// answers {ok} or {err} as call does.
export async function doorCall(door, name, args = {}) {
  const url = new URL(door.address)
  const token = new URLSearchParams(url.hash.slice(1)).get('token')
  const response = await fetch(`${url.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Korvane-Token': token },
    body: JSON.stringify(args),
  })
  assert.ok(response.ok, `${name}: ${response.status}`)
  const envelope = await response.json()
  return envelope.ok ? { ok: envelope.value } : { err: envelope.error }
}

// The demo member of the role logged in, with a drawer open: the session is
// the hub's, so a page loaded afterwards starts on it.
export async function loginAs(door, role, float = '0') {
  const member = (await doorCall(door, 'hub_staff')).ok.find((s) => s.role === role)
  assert.ok(member, `the demo books have a ${role}`)
  const session = await doorCall(door, 'hub_login', { user: member.id, pin: DEMO_PINS[role] })
  assert.ok(session.ok, `login as ${role}`)
  if ((await doorCall(door, 'hub_drawer')).ok === null) {
    const id = (await doorCall(door, 'new_command_id')).ok
    assert.ok((await doorCall(door, 'hub_open_drawer', { sessionId: id, float })).ok?.session, 'drawer opened')
  }
  return session.ok
}

// The language a new page starts in; later reloads keep what the page chose.
export function startIn(page, lang) {
  return page.addInitScript((l) => {
    if (sessionStorage.getItem('korva-test-locale')) return
    sessionStorage.setItem('korva-test-locale', l)
    localStorage.setItem('korva-locale', l)
  }, lang)
}

// A page in the language, logged in as the demo member of the role, with a
// drawer open, showing the screen.
export async function openScreen(door, { role = 'owner', lang = 'fr', screen } = {}) {
  await loginAs(door, role)
  const page = await door.browser.newPage()
  const problems = []
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()))
  page.on('pageerror', (e) => problems.push(String(e)))
  await page.setViewportSize({ width: 1366, height: 900 })
  await startIn(page, lang)
  await page.goto(door.address)
  await page.waitForSelector('nav.menu')
  if (screen) await page.click(`nav.menu [data-screen="${screen}"]`)
  return { page, problems }
}

// Keys typed at set instants, `gap` ms apart, whatever the machine's load:
// the browser stamps each event with the time given (a second after the last
// key given so far at the earliest), so a scanner's pace is a scanner's.
// Digits, and '\n' for Enter.
let lastKeyAt = 0
export async function typeAt(page, text, gap) {
  const cdp = await page.context().newCDPSession(page)
  const start = Math.max(Date.now() / 1000, lastKeyAt + 1)
  lastKeyAt = start + (text.length * gap) / 1000
  for (const [i, c] of [...text].entries()) {
    const key = c === '\n' ? { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 } : { key: c, code: `Digit${c}`, windowsVirtualKeyCode: c.charCodeAt(0) }
    const at = start + (i * gap) / 1000
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: c === '\n' ? '\r' : c, timestamp: at })
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key, timestamp: at + 0.001 })
  }
  await cdp.detach()
}

// A page at the counter, at 1366 × 768.
export async function counterPage(door, opts) {
  const opened = await openScreen(door, opts)
  await opened.page.setViewportSize({ width: 1366, height: 768 })
  await opened.page.waitForSelector('[data-testid="scan"]')
  return opened
}

// A scanner is a keyboard: the digits a few milliseconds apart, then Enter.
export async function scan(page, code) {
  await page.getByTestId('scan').focus()
  await page.keyboard.type(code, { delay: 8 })
  await page.keyboard.press('Enter')
}

// A product entered in the stock screen's form, one level at 150,00 DA;
// `options` may bound the wait for its row.
export async function newProduct(page, { name, level, barcode = '' }, options = {}) {
  await page.click('nav.menu [data-screen="stock"]')
  await page.click('[data-testid="product-new"]')
  const form = page.locator('[data-testid="product-form"]')
  await form.locator('[data-testid="name-fr"]').fill(name)
  await form.locator('[data-testid="name-ar"]').fill('منتج جديد')
  await form.locator('[data-testid="level-code"]').fill(level)
  await form.locator('[data-testid="level-barcode"]').fill(barcode)
  await form.locator('[data-testid="price-unit"]').fill('150')
  await form.locator('[data-testid="product-save"]').click()
  await page.locator('[data-testid="stock-table"] tbody tr', { hasText: name }).waitFor(options)
}

export const shot = (page, file) => page.screenshot({ path: path.join(artifacts, file), fullPage: true })

// The page's own drag and drop, event by event, as the web view fires them.
export function dragOnto(page, source, target) {
  return page.evaluate(
    ([s, t]) => {
      const from = document.querySelector(s)
      const to = document.querySelector(t)
      const data = new DataTransfer()
      const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }))
      fire(from, 'dragstart')
      fire(to, 'dragenter')
      fire(to, 'dragover')
      fire(to, 'drop')
      fire(from, 'dragend')
    },
    [source, target],
  )
}
