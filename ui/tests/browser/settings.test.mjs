// The settings screen on demo books: the company as printed, saved and read
// back with a refused field; a backup on request; a demo reset and the switch
// to real books, each restarting the program (the switch refused once first)
// and bringing the page back by itself on the new books' login.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { artifacts, loginAs, must, openPage, openScreen, ownerAtWork, shot, speak, startDoor } from './field-support.mjs'

let door
before(async () => (door = await startDoor()))
after(async () => door?.stop())

test('the owner saves the company as printed; a refused field shows its text', async () => {
  const { page, problems } = await openPage(door)
  await ownerAtWork(page)
  await openScreen(page, 'settings')
  const form = page.locator('[data-testid="company"]')
  await form.waitFor()
  await form.locator('input[name="name"]').fill('  Sarl   Nour  Distribution ')
  await form.locator('input[name="nif"]').fill('000216001234567')
  await form.locator('input[name="footer"]').fill('Merci de votre visite')
  await form.locator('button[type="submit"]').click()
  await form.locator('[role="status"]').waitFor()
  assert.equal(await form.locator('[role="status"]').textContent(), 'Enregistré')
  // The form shows the identity as stored, blanks collapsed.
  assert.equal(await form.locator('input[name="name"]').inputValue(), 'Sarl Nour Distribution')
  const stored = await must(page, 'hub_company')
  assert.equal(stored.name, 'Sarl Nour Distribution')
  assert.equal(stored.nif, '000216001234567')
  assert.equal(stored.footer, 'Merci de votre visite')

  await form.locator('input[name="address"]').fill('Zone\u200b industrielle')
  await form.locator('button[type="submit"]').click()
  await form.locator('[role="alert"]').waitFor()
  assert.equal(await form.locator('[role="alert"]').textContent(), 'Un champ est trop long ou contient des caractères non permis')
  assert.equal((await must(page, 'hub_company')).address, '')

  for (const lang of ['fr', 'ar', 'en']) {
    await speak(page, lang)
    await openScreen(page, 'settings')
    await page.locator('[data-testid="company"]').waitFor()
    await shot(page, `settings-${lang}`)
  }
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a backup made on request joins the list', async () => {
  const { page, problems } = await openPage(door)
  await openScreen(page, 'settings')
  const box = page.locator('[data-testid="backups"]')
  const before = (await must(page, 'hub_backups'))[1].length
  assert.equal(await box.locator('[data-testid="backup-folder"]').textContent(), (await must(page, 'hub_backups'))[0])
  await box.locator('[data-testid="backup-now"]').click()
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="backups"] .files li').length === n, before + 1)
  const [, files] = await must(page, 'hub_backups')
  assert.equal(files.length, before + 1)
  const shown = await box.locator('.files li').allTextContents()
  for (const f of files) assert.ok(shown.some((s) => s.includes(f.file)), f.file)
  assert.deepEqual(problems, [])
  await page.close()
})

// What the page shows in its alerts from here on (until it reloads): the
// first raw dictionary key among them, and, once the page stands on the
// login, a check that it never showed one.
const RAW_KEY = /^[a-z_]+(\.[a-z0-9_]+)+$/
async function watchAlerts(page) {
  const shown = []
  let rawKey
  const rawKeyShown = new Promise((resolve) => (rawKey = resolve))
  await page.exposeFunction('korvaneAlertShown', (text) => {
    shown.push(text)
    if (RAW_KEY.test(text)) rawKey(text)
  })
  await page.evaluate(() => {
    const report = () => {
      for (const el of document.querySelectorAll('[role="alert"]')) window.korvaneAlertShown(el.textContent.trim())
    }
    new MutationObserver(report).observe(document.body, { subtree: true, childList: true, characterData: true })
  })
  return {
    rawKeyShown,
    async noRawKey() {
      const onLogin = (await page.locator('#app').innerText()).split('\n').map((l) => l.trim())
      assert.deepEqual([...shown, ...onLogin].filter((t) => RAW_KEY.test(t)), [], 'no raw key shown')
    },
  }
}

// A restarting action confirmed on the page: the program starts again on
// the page's own address and token, and the page, left alone, reloads into
// the login gate.
async function confirmRestart(page, confirm) {
  const alerts = await watchAlerts(page)
  const relaunched = door.relaunched()
  const reloaded = page.waitForEvent('load')
  await page.click(confirm)
  const outcome = await Promise.race([reloaded.then(() => 'reloaded'), alerts.rawKeyShown.then((k) => `raw key ${k}`)])
  assert.equal(outcome, 'reloaded')
  assert.equal(await relaunched, door.address, 'the door is back where the page left it')
  await page.locator('[data-testid="login"]').waitFor()
  assert.equal(await must(page, 'hub_session'), null)
  await alerts.noRawKey()
}

test('a demo reset restarts the program on rebuilt demo books, staff and company kept', async () => {
  const { page, problems } = await openPage(door)
  await openScreen(page, 'settings')
  await page.click('[data-testid="demo-reset"]')
  await confirmRestart(page, '[data-testid="reset-confirm"]')
  assert.equal(await must(page, 'hub_is_demo'), true)
  await loginAs(page, 'owner', '2468')
  assert.equal((await must(page, 'hub_company')).name, 'Sarl Nour Distribution')
  const day = new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Algiers' }).format(new Date())
  assert.ok((await must(page, 'hub_deliveries', { from: day, to: day })).length > 0, 'the scenario is back')
  assert.deepEqual(problems, [])
  await page.close()
})

test('the switch to real books: refused prefixes shown, then the program restarts on real books', async () => {
  const { page, problems } = await openPage(door)
  await openScreen(page, 'settings')
  const form = page.locator('[data-testid="switch"]')
  await form.waitFor()
  const go = form.locator('[data-testid="switch-go"]')
  await form.locator('input[name="site"]').fill('  ')
  await form.locator('input[name="accountant"]').check()
  assert.equal(await go.isDisabled(), true, 'a blank site')
  await form.locator('input[name="site"]').fill('dz-01 a')
  await form.locator('input[name="accountant"]').uncheck()
  assert.equal(await go.isDisabled(), true, 'the accountant has not approved')
  await form.locator('input[name="accountant"]').check()
  await form.locator('input[name="credit_note"]').fill('FA')
  await go.click()
  await page.click('[data-testid="switch-confirm"]')
  await form.locator('[data-testid="switch-error"]').waitFor()
  assert.equal(await form.locator('[data-testid="switch-error"]').textContent(), 'Préfixes : 1 à 4 lettres, tous différents')
  assert.equal(await page.locator('.modal').count(), 0, 'the confirmation closed')
  assert.equal(await must(page, 'hub_is_demo'), true)

  // The confirmation says that real books take no sale yet, in each language.
  const noSale = 'Les vrais livres ne prennent encore ni vente au comptoir ni avoir : il faut d’abord un paquet fiscal vérifié pour votre pays. Les achats, les paiements, les chèques et les dépenses s’y enregistrent.'
  for (const lang of ['ar', 'en', 'fr']) {
    await speak(page, lang)
    await openScreen(page, 'settings', 'switch')
    await form.locator('input[name="site"]').fill('dz-01 a')
    await form.locator('input[name="accountant"]').check()
    await go.click()
    const note = page.locator('.modal [data-testid="switch-no-sale"]')
    const said = await note.textContent()
    if (lang === 'fr') assert.equal(said, noSale)
    else assert.ok(said !== noSale && !RAW_KEY.test(said) && said.length > 40, `${lang}: ${said}`)
    const [box, dialog] = [await note.boundingBox(), await page.locator('.modal').boundingBox()]
    assert.ok(box.x >= dialog.x && box.x + box.width <= dialog.x + dialog.width, `${lang}: the note inside the dialog`)
    await page.screenshot({ path: path.join(artifacts, `settings-switch-confirm-${lang}.png`) })
    if (lang !== 'fr') await page.keyboard.press('Escape')
  }
  await page.locator('.modal [data-testid="switch-confirm"]').waitFor()
  await confirmRestart(page, '[data-testid="switch-confirm"]')
  const config = JSON.parse(readFileSync(path.join(door.folder, 'hub-config.json'), 'utf8'))
  assert.equal(config.demo, false)
  assert.equal(config.site, 'DZ01A')
  assert.equal(await must(page, 'hub_is_demo'), false)
  await shot(page, 'settings-switched-login')
  assert.deepEqual(problems, [])
  await page.close()
})
