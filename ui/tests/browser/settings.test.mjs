// The settings screen on demo books: the company as printed, saved and read
// back, and a refusal shown with its text.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { must, openPage, openScreen, ownerAtWork, shot, speak, startDoor } from './field-support.mjs'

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
