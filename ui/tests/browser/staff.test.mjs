// The staff screen on demo books: the owner adds a cashier confirmed by the
// owner's PIN; a wrong approver PIN is refused with the attempts left; a
// manager may give only the cashier's role; Arabic and English once.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { call, DEMO_PINS, doorCall, loginAs, openScreen, shot, startDemoDoor } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('staff')
})
after(async () => {
  await door?.stop()
})

const names = (page) => page.locator('[data-testid="staff-table"] tbody tr td:first-child').allTextContents()

test('the owner adds a cashier; a wrong approver PIN is refused and only the PINs are typed again', async () => {
  const { page, problems } = await openScreen(door, { screen: 'staff' })
  await page.waitForSelector('[data-testid="staff-table"] tbody tr')
  assert.equal(await page.locator('h1').textContent(), 'Personnel de ce poste')
  assert.deepEqual(await names(page), ['Gérant Démo', 'Samira (gérante)', 'Karim (vendeur)'])
  assert.deepEqual(await page.locator('[data-testid="staff-role"] option').allTextContents(), ['Gérant', 'Vendeur'])
  assert.equal(await page.locator('[data-testid="staff-role"]').inputValue(), 'cashier')
  await shot(page, 'staff-fr.png')

  const fill = async (name, pin, again, approver) => {
    await page.fill('[data-testid="staff-name"]', name)
    await page.fill('[data-testid="staff-pin"]', pin)
    await page.fill('[data-testid="staff-again"]', again)
    await page.fill('[data-testid="staff-approver"]', approver)
    await page.click('[data-testid="staff-save"]')
  }
  const message = page.locator('[data-testid="staff-message"]')

  // Checked before any call: the PINs differ.
  let calls = 0
  page.on('request', (r) => r.url().includes('hub_add_staff') && calls++)
  await fill('Nadia', '2580', '2581', DEMO_PINS.owner)
  assert.equal(await message.textContent(), 'Les deux codes PIN ne sont pas identiques')
  assert.equal(calls, 0)

  await fill('Nadia', '2580', '2580', '0000')
  await page.waitForFunction(() => document.querySelector('[data-testid="staff-message"]')?.textContent?.includes('Essais'))
  assert.match(await message.textContent(), /^Votre code PIN est incorrect\. Essais restants : \d$/)
  assert.equal(await page.inputValue('[data-testid="staff-name"]'), 'Nadia')
  for (const f of ['staff-pin', 'staff-again', 'staff-approver']) assert.equal(await page.inputValue(`[data-testid="${f}"]`), '', f)
  await shot(page, 'staff-refused-fr.png')

  await page.fill('[data-testid="staff-pin"]', '2580')
  await page.fill('[data-testid="staff-again"]', '2580')
  await page.fill('[data-testid="staff-approver"]', DEMO_PINS.owner)
  await page.click('[data-testid="staff-save"]')
  await page.waitForSelector('[data-testid="staff-added"]')
  assert.equal(await page.locator('[data-testid="staff-added"]').textContent(), 'Ajouté : Nadia')
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="staff-table"] tbody tr').length === 4)
  assert.equal((await names(page)).at(-1), 'Nadia')
  assert.equal(await page.locator('[data-testid="staff-role"]').inputValue(), 'cashier')
  assert.equal(await page.inputValue('[data-testid="staff-name"]'), '')
  // The books know her: she logs in with her own PIN.
  const nadia = (await call(page, 'hub_staff')).ok.find((s) => s.name === 'Nadia')
  assert.equal(nadia.role, 'cashier')
  assert.equal((await call(page, 'hub_login', { user: nadia.id, pin: '2580' })).ok.name, 'Nadia')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a manager gives only the cashier role; Arabic and English speak the table', async () => {
  const { page, problems } = await openScreen(door, { role: 'manager', screen: 'staff' })
  await page.waitForSelector('[data-testid="staff-table"] tbody tr')
  assert.deepEqual(await page.locator('[data-testid="staff-role"] option').allTextContents(), ['Vendeur'])
  assert.match(await page.locator('[data-testid="staff-form"]').textContent(), /Votre code PIN pour confirmer \(Samira \(gérante\)\)/)
  await page.close()
  for (const [lang, heading, role] of [
    ['ar', 'مستخدمو هذا الجهاز', 'المالك'],
    ['en', 'Staff of this computer', 'Owner'],
  ]) {
    const { page } = await openScreen(door, { lang, screen: 'staff' })
    await page.waitForSelector('[data-testid="staff-table"] tbody tr')
    assert.equal(await page.locator('h1').textContent(), heading)
    assert.equal(await page.locator('[data-testid="staff-table"] tbody tr td').nth(1).textContent(), role)
    await shot(page, `staff-${lang}.png`)
    await page.close()
  }
  assert.deepEqual(problems, [])
})

test('a page still showing the manager after the owner logged in elsewhere adds no one and locks no one', async () => {
  const { page, problems } = await openScreen(door, { role: 'manager', screen: 'staff' })
  await page.waitForSelector('[data-testid="staff-table"] tbody tr')
  const staff = (await doorCall(door, 'hub_staff')).ok
  const manager = staff.find((s) => s.role === 'manager')
  const owner = staff.find((s) => s.role === 'owner')
  await loginAs(door, 'owner')

  await page.fill('[data-testid="staff-name"]', 'Yacine')
  await page.fill('[data-testid="staff-pin"]', '2580')
  await page.fill('[data-testid="staff-again"]', '2580')
  await page.fill('[data-testid="staff-approver"]', DEMO_PINS.manager)
  const [request, response] = await Promise.all([
    page.waitForRequest((r) => r.url().includes('/ipc/hub_add_staff')),
    page.waitForResponse((r) => r.url().includes('/ipc/hub_add_staff')),
    page.click('[data-testid="staff-save"]'),
  ])
  assert.equal(JSON.parse(request.postData()).approver, manager.id)
  assert.deepEqual(await response.json(), { ok: false, error: 'login' })

  // No one added, no failure counted: the owner's own first wrong PIN still
  // leaves four, and the manager logs in.
  assert.deepEqual((await doorCall(door, 'hub_staff')).ok, staff)
  const wrong = await doorCall(door, 'hub_add_staff', {
    name: 'Yacine', role: 'cashier', pin: '2580', approverPin: '0000', approver: owner.id,
  })
  assert.equal(wrong.err, 'wrong:4')
  assert.equal((await doorCall(door, 'hub_login', { user: manager.id, pin: DEMO_PINS.manager })).ok?.role, 'manager')
  assert.deepEqual(problems, [])
  await page.close()
})
