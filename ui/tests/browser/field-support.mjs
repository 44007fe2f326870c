// What the browser tests of the field and settings screens share: a
// korvane-serve on a scratch data folder of its own (fresh demo books),
// Debian's Chromium, an owner logged in with a drawer open, the menu, and
// screenshots into test-artifacts/.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { chromium } from 'playwright-core'

import { writeHubConfig } from '../../../tests/relay/fake/fake_relay.mjs'
import { PATIENCE_MS } from './patience.mjs'

const dist = path.resolve(import.meta.dirname, '../../dist')
export const coreModule = () => '/assets/' + readdirSync(path.join(dist, 'assets')).find((f) => /^core-.*\.js$/.test(f))
export const artifacts = path.resolve(import.meta.dirname, '../../../test-artifacts')

export const APP_ID = 'dz.korva.desktop'
export const DEMO_OWNER_PIN = '5371'

// Starts the door; `env` adds to the program's environment. With `rebuild`
// the books start as the whole demo scenario (its staff, sales, deliveries…)
// instead of the first-start catalogue alone; with `relay` (a fake relay)
// the hub is paired with it.
export async function startDoor({ env = {}, rebuild = false, relay } = {}) {
  const serveBin = process.env.KORVANE_SERVE
  assert.ok(serveBin, 'KORVANE_SERVE must name the korvane-serve binary')
  const scratch = mkdtempSync(path.join(tmpdir(), 'korvane-field-'))
  const data = path.join(scratch, 'data')
  if (relay) writeHubConfig(data, relay)
  if (rebuild) {
    mkdirSync(path.join(data, APP_ID), { recursive: true })
    writeFileSync(path.join(data, APP_ID, 'reset-demo.json'), '{}')
  }
  const server = spawn(serveBin, [], {
    env: { ...process.env, XDG_DATA_HOME: data, XDG_RUNTIME_DIR: path.join(scratch, 'run'), ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  // Each launch prints its address; a restart in place prints a new one.
  const addresses = []
  let waiting
  let out = ''
  server.stdout.on('data', (d) => {
    out += d
    const lines = out.split('\n')
    out = lines.pop()
    for (const line of lines) if (line.trim()) addresses.push(line.trim())
    waiting?.()
  })
  const launch = (n) =>
    new Promise((resolve, reject) => {
      const check = () => addresses.length > n && resolve(addresses[n])
      waiting = check
      check()
      server.once('exit', (code) => reject(new Error(`korvane-serve ended with ${code}`)))
    })
  const address = await launch(0)
  let launches = 1
  const browser = await chromium.launchPersistentContext(path.join(scratch, 'chromium'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1366, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  })
  // Waits end on what they wait for (an element, a request, a page), or
  // fail saying so once the patience is over.
  browser.setDefaultTimeout(PATIENCE_MS)
  return {
    server,
    browser,
    address,
    folder: path.join(data, APP_ID),
    // The address of the next launch, once a restarting command was sent.
    relaunched: () => launch(launches++),
    async stop() {
      await browser.close()
      server.kill('SIGTERM')
      rmSync(scratch, { recursive: true, force: true })
    },
  }
}

export async function openPage(door) {
  const page = await door.browser.newPage()
  const problems = []
  page.on('pageerror', (e) => problems.push(String(e)))
  await page.goto(door.address)
  await page.waitForFunction(() => document.querySelector('#app')?.textContent?.includes('Korvane'))
  return { page, problems }
}

// Calls a command from the page, answering {ok, value} or {ok: false, error}.
export async function call(page, name, args = {}) {
  return page.evaluate(
    async ([core, name, args]) => {
      const { invoke } = await import(core)
      return invoke(name, args).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: typeof error === 'string' ? error : String(error) }),
      )
    },
    [coreModule(), name, args],
  )
}

export async function must(page, name, args = {}) {
  const r = await call(page, name, args)
  assert.ok(r.ok, `${name}: ${r.error}`)
  return r.value
}

// The first owner of fresh books, logged in, with a drawer open.
export async function ownerAtWork(page, name = 'Amina Benali', pin = '2468') {
  const owner = await must(page, 'hub_create_owner', { name, pin })
  return drawerOpen(page, owner)
}

// A member of the staff by role, logged in with the PIN, with a drawer open.
export async function loginAs(page, role, pin) {
  const member = (await must(page, 'hub_staff')).find((s) => s.role === role)
  assert.ok(member, `a ${role} on the books`)
  return drawerOpen(page, await must(page, 'hub_login', { user: member.id, pin }))
}

async function drawerOpen(page, owner) {
  if (await must(page, 'hub_drawer')) {
    await page.reload()
    await page.locator('nav.menu').waitFor()
    return owner
  }
  const id = await must(page, 'new_command_id')
  await must(page, 'hub_open_drawer', { sessionId: id, float: '1000.00' })
  await page.reload()
  await page.locator('nav.menu').waitFor()
  return owner
}

export async function speak(page, lang) {
  await page.evaluate((l) => localStorage.setItem('korva-locale', l), lang)
  await page.reload()
  await page.locator('nav.menu').waitFor()
}

export async function openScreen(page, screen, testid = screen) {
  await page.click(`nav.menu [data-screen="${screen}"]`)
  await page.locator(`[data-testid="${testid}"]`).waitFor()
}

export async function shot(page, name) {
  mkdirSync(artifacts, { recursive: true })
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true })
}

// Stands in for some commands of the core: `answers` maps a command name to
// a function of its arguments that answers a value, or throws an error text.
// Every call made to them is recorded in `calls`.
export async function stubCommands(page, answers) {
  const calls = []
  await page.route(/\/ipc\/([a-z_]+)$/, async (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop()
    const answer = answers[name]
    if (!answer) return route.continue()
    const args = JSON.parse(route.request().postData() || '{}')
    calls.push([name, args])
    let envelope
    try {
      envelope = { ok: true, value: await answer(args) }
    } catch (error) {
      envelope = { ok: false, error: String(error) }
    }
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(envelope) })
  })
  return calls
}
