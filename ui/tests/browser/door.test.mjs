// The local HTTP door in Debian's Chromium: the page loads under its policy,
// the counter module compiles, commands round-trip, and a call without the
// launch's token is refused. KORVANE_SERVE names the korvane-serve binary.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { chromium } from 'playwright-core'
import { PATIENCE_MS } from './patience.mjs'

const serveBin = process.env.KORVANE_SERVE
const dist = path.resolve(import.meta.dirname, '../../dist')
const core = '/assets/' + readdirSync(path.join(dist, 'assets')).find((f) => /^core-.*\.js$/.test(f))
const artifacts = path.resolve(import.meta.dirname, '../../../test-artifacts')
const V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

let server, browser, address, origin, scratch

before(async () => {
  assert.ok(serveBin, 'KORVANE_SERVE must name the korvane-serve binary')
  scratch = mkdtempSync(path.join(tmpdir(), 'korvane-door-'))
  server = spawn(serveBin, [], {
    env: { ...process.env, XDG_DATA_HOME: path.join(scratch, 'data'), XDG_RUNTIME_DIR: path.join(scratch, 'run') },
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
  origin = new URL(address).origin
  // A fresh profile folder each run (Playwright passes it as --user-data-dir).
  browser = await chromium.launchPersistentContext(path.join(scratch, 'chromium'), {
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
})

after(async () => {
  await browser?.close()
  server?.kill('SIGTERM')
  if (scratch) rmSync(scratch, { recursive: true, force: true })
})

async function openPage() {
  const page = await browser.newPage()
  const problems = []
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()))
  page.on('pageerror', (e) => problems.push(String(e)))
  await page.goto(address)
  await page.waitForFunction(() => document.querySelector('#app')?.textContent?.includes('Korvane'))
  return { page, problems }
}

test('the page loads under its policy and mounts after the counter module', async () => {
  const { page, problems } = await openPage()
  const response = await page.request.get(origin + '/')
  const policy = response.headers()['content-security-policy']
  // One hash per script of the build: the page's, the command-call module's, the screens'...
  assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'( 'sha256-[^']+'){3,};/)
  assert.equal(await page.title(), 'Korvane — Vente comptoir')
  await page.waitForFunction(() => document.title === 'Korvane — Vente comptoir')
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr')
  assert.deepEqual(problems, [], 'nothing of the page itself was refused')
  // The policy is in force: an image from another host is refused.
  const refused = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true })
        const img = document.createElement('img')
        img.src = 'https://relay.example/x.png'
        document.body.append(img)
      }),
  )
  assert.equal(refused, 'img-src')
  await page.close()
})

test('commands round-trip through the command-call module', async () => {
  const { page } = await openPage()
  const answers = await page.evaluate(async (core) => {
    const { invoke } = await import(core)
    const first = await invoke('new_command_id')
    const second = await invoke('new_command_id')
    const refused = await invoke('hub_nope', { a: 1 }).then(() => 'resolved', (e) => e)
    return { first, second, refused }
  }, core)
  assert.match(answers.first, V7)
  assert.ok(answers.first < answers.second)
  assert.equal(answers.refused, 'Command hub_nope not found')
  await page.close()
})

test('the page boots into the login gate and follows the chosen language', async () => {
  const { page, problems } = await openPage()
  await page.waitForSelector('[data-testid="login"] form')
  await page.setViewportSize({ width: 1280, height: 800 })
  // Fresh books have no staff: the owner creation form, and no menu yet.
  assert.equal(await page.locator('[data-testid="login"] h2').textContent(), 'Premier démarrage')
  assert.equal(await page.locator('nav.menu').count(), 0)
  const root = () => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, document.title])
  assert.deepEqual(await root(), ['fr', 'ltr', 'Korvane — Vente comptoir'])
  mkdirSync(artifacts, { recursive: true })
  await page.screenshot({ path: path.join(artifacts, 'login-fr.png') })

  // Arabic's words are a script of their own: the switch lands once they are in.
  await page.click('[data-lang="ar"]')
  await page.waitForFunction(() => document.documentElement.lang === 'ar')
  assert.deepEqual(await root(), ['ar', 'rtl', 'Korvane — البيع في الصندوق'])
  assert.equal(await page.locator('[data-testid="login"] h2').textContent(), 'التشغيل الأول')
  await page.screenshot({ path: path.join(artifacts, 'login-ar.png') })

  // The choice survives a reload; a wrong owner form never reaches the core.
  await page.reload()
  await page.waitForSelector('[data-testid="login"] form')
  assert.deepEqual(await root(), ['ar', 'rtl', 'Korvane — البيع في الصندوق'])
  await page.click('[data-lang="fr"]')
  await page.waitForFunction(() => document.documentElement.lang === 'fr')
  await page.fill('[data-testid="login"] input >> nth=0', '  ')
  await page.click('[data-testid="login"] button[type="submit"]')
  assert.equal(await page.locator('[role="alert"]').textContent(), 'Le nom est obligatoire')
  assert.deepEqual(problems, [])
  await page.close()
})

test('logging in works end to end: first owner, session, wrong PIN, login', async () => {
  const { page } = await openPage()
  const answers = await page.evaluate(async (core) => {
    const { invoke } = await import(core)
    const refused = (p) => p.then(() => 'resolved', (e) => e)
    const staff = await invoke('hub_staff')
    const owner = await invoke('hub_create_owner', { name: ' Amina  Benali ', pin: '2468' })
    const session = await invoke('hub_session')
    const wrong = await refused(invoke('hub_login', { user: owner.user, pin: '0000' }))
    const after = await invoke('hub_session')
    const login = await invoke('hub_login', { user: owner.user, pin: '2468' })
    const missing = await refused(invoke('hub_login', { user: owner.user }))
    return { staff, owner, session, wrong, after, login, missing }
  }, core)
  assert.deepEqual(answers.staff, [])
  assert.match(answers.owner.user, V7)
  assert.deepEqual(answers.owner, { user: answers.owner.user, name: 'Amina Benali', role: 'owner' })
  assert.deepEqual(answers.session, answers.owner)
  assert.equal(answers.wrong, 'wrong:4')
  assert.equal(answers.after, null)
  assert.deepEqual(answers.login, answers.owner)
  assert.equal(answers.missing, 'invalid args `pin` for command `hub_login`: command hub_login missing required key pin')
  await page.close()
})

test('a call without the token, or from another origin, is refused', async () => {
  const { page } = await openPage()
  const status = await page.evaluate(async () => {
    const r = await fetch('/ipc/new_command_id', { method: 'POST', body: '{}' })
    return `${r.status} ${await r.text()}`
  })
  assert.equal(status, '403 forbidden')
  const token = new URL(address).hash.replace('#token=', '')
  const foreign = await fetch(origin + '/ipc/new_command_id', {
    method: 'POST',
    headers: { 'X-Korvane-Token': token, Origin: 'http://evil.example' },
    body: '{}',
  })
  assert.equal(foreign.status, 403)
  await page.close()
})

test('the drawer gate: open with a float, close with the cash counted twice, the Z report', async () => {
  const { page, problems } = await openPage()
  await page.setViewportSize({ width: 1280, height: 800 })
  // The owner of the test above is still logged in and no drawer is open.
  const dialog = page.locator('[data-testid="drawer-dialog"]')
  await dialog.waitFor()
  assert.equal(await page.locator('.modal h2').textContent(), 'Ouverture de caisse')
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'drawer-amount')
  mkdirSync(artifacts, { recursive: true })
  await page.screenshot({ path: path.join(artifacts, 'drawer-open-fr.png') })
  // The dialog covers the language switch: the stored choice and a reload.
  const speak = async (lang) => {
    await page.evaluate((l) => localStorage.setItem('korva-locale', l), lang)
    await page.reload()
    await dialog.waitFor()
  }
  await speak('ar')
  assert.equal(await page.locator('.modal h2').textContent(), 'فتح الصندوق')
  await page.screenshot({ path: path.join(artifacts, 'drawer-open-ar.png') })
  await speak('fr')

  await page.fill('[data-testid="drawer-amount"]', '-5')
  await page.click('[data-testid="drawer-submit"]')
  assert.equal(await page.locator('.modal [role="alert"]').textContent(), 'Montant invalide')
  await page.fill('[data-testid="drawer-amount"]', '5 000,00')
  await page.click('[data-testid="drawer-submit"]')
  await dialog.waitFor({ state: 'detached' })
  assert.match(await page.locator('.drawer-state').textContent(), /Caisse ouverte · attendu 5\u202f000,00\u00a0DA/)

  // Counted 4 850: asked twice, a change in between asks again.
  await page.click('[data-testid="drawer-close"]')
  const submit = page.locator('[data-testid="drawer-submit"]')
  await page.fill('[data-testid="drawer-amount"]', '4 850')
  await submit.click()
  assert.equal(await page.locator('[data-testid="drawer-check"]').textContent(), 'Vérifiez le montant compté puis confirmez : 4\u202f850\u00a0DA')
  assert.equal((await submit.textContent()).trim(), 'Confirmer la clôture')
  await page.fill('[data-testid="drawer-amount"]', '4 850,00')
  assert.equal((await submit.textContent()).trim(), 'Clôturer et éditer le Z')
  await submit.click()
  await submit.click()

  const sheet = page.locator('[data-testid="z-report"]')
  await sheet.waitFor()
  assert.match(await sheet.locator('h2').textContent(), /^Rapport Z · /)
  assert.match(await sheet.locator('.span').textContent(), /^\d\d\/\d\d\/\d{4} \d\d:\d\d → (\d\d\/\d\d\/\d{4} )?\d\d:\d\d · 0 vente\(s\)$/)
  const last = sheet.locator('tr.difference')
  assert.equal(await last.locator('th').textContent(), 'Écart')
  assert.equal(await last.locator('td').textContent(), '-150,00\u00a0DA')
  assert.equal(await last.getAttribute('class'), 'difference short')
  assert.equal(await dialog.count(), 0, 'no opening while the report is up')
  await page.screenshot({ path: path.join(artifacts, 'z-report-fr.png') })
  await page.click('[data-testid="z-done"]')
  await dialog.waitFor()
  assert.equal(await page.locator('.modal h2').textContent(), 'Ouverture de caisse')
  assert.deepEqual(problems, [])
  await page.close()
})
