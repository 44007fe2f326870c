// The cloud commands through the page, against the fake relay: a phone is
// paired (its QR image shows), a captured document's photo arrives as bytes,
// and a field collection is received into the books and told to the relay.
// KORVANE_SERVE names korvane-serve, KORVANE_FAKE_RELAY the fake-relay program.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { chromium } from 'playwright-core'
import { startFakeRelay, writeHubConfig } from '../../../tests/relay/fake/fake_relay.mjs'
import { openScreen, shot, startDemoDoor } from './demo-door.mjs'
import { PATIENCE_MS } from './patience.mjs'

// The books' business day (UTC+1): a collection is booked on no later day, nor a week back.
const inDays = (n) => new Date(Date.now() + 3_600_000 + n * 86_400_000).toISOString().slice(0, 10)
const today = () => inDays(0)

const serveBin = process.env.KORVANE_SERVE
const dist = path.resolve(import.meta.dirname, '../../dist')
const core = '/assets/' + readdirSync(path.join(dist, 'assets')).find((f) => /^core-.*\.js$/.test(f))
const artifacts = path.resolve(import.meta.dirname, '../../../test-artifacts')
const COLLECTION = '01890a5d-ac96-774b-bcce-b302099a8057'
const CAPTURE = '01890a5d-ac96-774b-bcce-b302099a8058'

let relay, server, browser, address, scratch

before(async () => {
  assert.ok(serveBin, 'KORVANE_SERVE must name the korvane-serve binary')
  scratch = mkdtempSync(path.join(tmpdir(), 'korvane-cloud-'))
  relay = await startFakeRelay()
  const dataHome = path.join(scratch, 'data')
  writeHubConfig(dataHome, relay)
  server = spawn(serveBin, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: path.join(scratch, 'run') },
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  address = await new Promise((resolve, reject) => {
    let out = ''
    server.stdout.on('data', (d) => {
      out += d
      if (out.includes('\n')) resolve(out.split('\n')[0].trim())
    })
    server.on('exit', (code) => reject(new Error(`korvane-serve ended with ${code}`)))
  })
  browser = await chromium.launchPersistentContext(path.join(scratch, 'chromium'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
  })
  // Waits end on what they wait for (an element, a request, a page), or
  // fail saying so once the patience is over.
  browser.setDefaultTimeout(PATIENCE_MS)
})

after(async () => {
  await browser?.close()
  server?.kill('SIGTERM')
  relay?.stop()
  if (scratch) rmSync(scratch, { recursive: true, force: true })
})

async function openPage() {
  const page = await browser.newPage()
  await page.goto(address)
  await page.waitForFunction(() => document.querySelector('#app')?.textContent?.includes('Korvane'))
  return page
}

test('pairing a phone: the code and its QR image, which the page can show', async () => {
  const page = await openPage()
  const answer = await page.evaluate(async (core) => {
    const { invoke } = await import(core)
    await invoke('hub_create_owner', { name: 'Amina', pin: '2468' })
    const code = await invoke('hub_pairing_code', { owner: true })
    const img = document.createElement('img')
    img.dataset.testid = 'pairing-qr'
    img.src = URL.createObjectURL(new Blob([code.qr_svg], { type: 'image/svg+xml' }))
    document.body.append(img)
    await img.decode()
    return { code: code.code, expires: code.expires_in_secs, width: img.naturalWidth, height: img.naturalHeight }
  }, core)
  assert.equal(answer.code, 'PAIR-0001')
  assert.equal(answer.expires, 600)
  assert.ok(answer.width >= 240 && answer.width === answer.height, `a square of ${answer.width}`)
  mkdirSync(artifacts, { recursive: true })
  await page.locator('[data-testid="pairing-qr"]').screenshot({ path: path.join(artifacts, 'pairing-qr.png') })
  // The worker's own rounds reach the relay at the same time: the pairing
  // request is found by its method and path, not by its place.
  const pairings = (await relay.requests()).filter((r) => r.method === 'POST' && r.path === '/v1/pairing')
  assert.equal(pairings.length, 1)
  assert.deepEqual(pairings[0].body, { owner: true })
  assert.equal(pairings[0].headers.authorization, `Bearer ${relay.token}`)
  await page.close()
})

test('a photo arrives as bytes, and a collection is received once', async () => {
  const page = await openPage()
  const photo = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x7b])
  await relay.setPhoto(CAPTURE, 'image/jpeg', photo)
  const customer = await page.evaluate(async (core) => {
    const { invoke } = await import(core)
    const form = { id: null, kind: 'customer', name: 'Épicerie Nour', phone: '', address: '', nif: '', nis: '', rc: '', ai: '',
      terms: 'unlimited', limit: null, active: true }
    return (await invoke('hub_save_partner', { form })).id
  }, core)
  await relay.seed({
    collections: [{
      id: COLLECTION, phone: null, customer_id: customer, customer: 'Épicerie Nour', amount: '1500.00', taken_on: today(),
      method: { kind: 'cheque', number: '0012345', bank: 'BNA', due: inDays(45) }, note: '', state: 'pending',
      received_at: '2026-01-05T09:00:00Z',
    }],
  })
  const answers = await page.evaluate(async ({ core, CAPTURE, COLLECTION }) => {
    const { invoke } = await import(core)
    const bytes = await invoke('hub_entry_photo', { capture: CAPTURE })
    const listed = await invoke('hub_collections')
    const first = await invoke('hub_receive_collection', { collection: COLLECTION })
    const again = await invoke('hub_receive_collection', { collection: COLLECTION })
    const refused = await invoke('hub_refuse_collection', { collection: COLLECTION, reason: 'x' }).then(() => 'resolved', (e) => e)
    return { bytes: Array.from(bytes), bytesIsArray: bytes instanceof Uint8Array, listed, first, again, refused }
  }, { core, CAPTURE, COLLECTION })
  assert.ok(answers.bytesIsArray)
  assert.deepEqual(answers.bytes, Array.from(photo))
  assert.equal(answers.listed[0].state, 'pending')
  assert.equal(answers.first.replayed, false)
  assert.equal(answers.first.closed, true)
  assert.deepEqual(answers.again, { number: answers.first.number, replayed: true, closed: true })
  assert.equal(answers.refused, 'already_received')
  const state = await relay.state()
  assert.equal(state.collections[0].state, 'received')
  assert.equal(state.collections[0].receipt_number, answers.first.number)
  await page.close()
})

test('the badge says a token the relay refuses, and claims no send, in the three languages (build)', async () => {
  const door = await startDemoDoor('refused-token', { relay: { address: relay.address, token: 'mistyped-token' } })
  try {
    const said = {
      fr: ['Jeton refusé par le cloud', 'Le cloud refuse le jeton de ce poste : vérifiez device_token dans hub-config.json'],
      ar: ['الرمز مرفوض من السحابة', 'السحابة ترفض رمز هذا الجهاز: تحقق من device_token في hub-config.json'],
      en: ['Token refused by the cloud', 'The cloud refuses this computer’s token: check device_token in hub-config.json'],
    }
    for (const [lang, [state, hint]] of Object.entries(said)) {
      const { page, problems } = await openScreen(door, { lang })
      await page.setViewportSize({ width: 1366, height: 768 })
      // The worker's first round runs as the door starts and the badge asks
      // every 5 s: a minute or two is room enough on a loaded machine.
      const badge = page.getByTestId('sync-badge')
      await badge.and(page.locator('.sync-unauthorized')).waitFor({ timeout: 120_000 }).catch(async () => {
        assert.fail(`${lang}: the badge never said the token was refused; it shows "${await badge.innerText()}"`)
      })
      assert.match(await badge.innerText(), new RegExp(`^${state}`), lang)
      assert.equal(await badge.getAttribute('title'), `${state} · ${hint}`, lang)
      // One line, within the window, whatever the language's words.
      const box = await badge.evaluate((el) => {
        const r = el.getBoundingClientRect()
        return { height: r.height, line: parseFloat(getComputedStyle(el).lineHeight), left: r.left, right: r.right }
      })
      assert.ok(box.height < 2 * box.line, `${lang}: the badge takes one line (${JSON.stringify(box)})`)
      assert.ok(box.left >= 0 && box.right <= 1366, `${lang}: the badge is inside the window (${JSON.stringify(box)})`)
      await shot(page, `sync-badge-refused-${lang}.png`)
      assert.deepEqual(problems, [], lang)
      await page.close()
    }
  } finally {
    await door.stop()
  }
})
