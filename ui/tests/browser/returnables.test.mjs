// The returnables screen on demo books: a cashier records crates coming back
// and the balance drops; a refused return keeps its command id; a manager
// corrects a balance and adds a kind; three languages.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startDemoDoor } from './accounts-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('returnables')
})
after(async () => door?.stop())

function postings(page, command) {
  const forms = []
  page.on('request', (r) => {
    if (r.url().endsWith(`/ipc/${command}`)) forms.push(JSON.parse(r.postData()).form)
  })
  return forms
}

const held = async (page, customer, returnable) =>
  (await door.call(page, 'hub_returnable_balances')).find((b) => b.customer === customer && b.returnable === returnable)?.qty ?? 0

test('a cashier records crates coming back: the balance drops, a refusal keeps the command id', async () => {
  const { page, problems } = await door.openPage('fr')
  await door.loginAs(page, 'cashier')
  const forms = postings(page, 'hub_return_returnables')
  await door.showScreen(page, 'returnables')
  const screen = page.locator('[data-testid="returnables"]')
  await screen.locator('[data-testid="returnable-balances"]').waitFor()
  assert.equal(await screen.locator('[data-testid="returnable-adjust"]').count(), 0, 'no correction for a cashier')
  assert.equal(await screen.locator('[data-testid="returnable-kinds"]').count(), 0, 'no kinds for a cashier')

  const balances = await door.call(page, 'hub_returnable_balances')
  const b = balances.find((x) => x.qty >= 3)
  assert.ok(b, 'a demo customer holds crates')
  const row = screen.locator('[data-testid="returnable-balances"] tbody tr', { hasText: b.customer_name })
  assert.deepEqual(await row.first().locator('td').allTextContents(), [b.customer_name, b.name_fr, String(b.qty)])

  await screen.locator('[data-testid="back-customer"]').selectOption(b.customer)
  await screen.locator('[data-testid="back-kind"]').selectOption(b.returnable)
  await screen.locator('[data-testid="back-qty"]').fill('2x')
  await screen.locator('[data-testid="back-save"]').click()
  await screen.locator('[role="alert"]').waitFor()
  assert.equal(await screen.locator('[role="alert"]').textContent(), 'Nombre d’unités non valable')
  assert.equal(await held(page, b.customer, b.returnable), b.qty)

  await screen.locator('[data-testid="back-qty"]').fill('2')
  await screen.locator('[data-testid="back-save"]').click()
  await screen.locator('[role="status"]').waitFor()
  assert.equal(await screen.locator('[role="status"]').textContent(), 'Retour enregistré')
  assert.equal(await held(page, b.customer, b.returnable), b.qty - 2)
  await row.first().locator('td >> nth=2').filter({ hasText: String(b.qty - 2) }).waitFor()
  // The customer and the kind stay chosen for the next kind of that customer.
  assert.equal(await screen.locator('[data-testid="back-customer"]').inputValue(), b.customer)
  assert.equal(await screen.locator('[data-testid="back-kind"]').inputValue(), b.returnable)
  assert.equal(await screen.locator('[data-testid="back-qty"]').inputValue(), '')

  await screen.locator('[data-testid="back-qty"]').fill('1')
  await screen.locator('[data-testid="back-save"]').click()
  await page.waitForFunction(() => document.querySelector('[data-testid="back-qty"]').value === '')
  assert.equal(forms.length, 3)
  assert.equal(forms[0].command, forms[1].command, 'the retry is the same command')
  assert.notEqual(forms[2].command, forms[1].command, 'the next return is a new one')
  assert.equal(await held(page, b.customer, b.returnable), b.qty - 3)

  await screen.locator('[data-testid="returnable-search"]').fill('zzz aucun')
  assert.equal(await screen.locator('[data-testid="returnable-none-held"]').textContent(), 'Aucun emballage chez un client')
  await screen.locator('[data-testid="returnable-search"]').fill('')
  await door.shot(page, 'returnables-cashier-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a manager corrects a balance below zero and adds a kind', async () => {
  const { page, problems } = await door.openPage('fr')
  await door.loginAs(page, 'manager')
  await door.showScreen(page, 'returnables')
  const screen = page.locator('[data-testid="returnables"]')
  await screen.locator('[data-testid="returnable-balances"]').waitFor()
  const [b] = await door.call(page, 'hub_returnable_balances')

  await screen.locator('[data-testid="adjust-customer"]').selectOption(b.customer)
  await screen.locator('[data-testid="adjust-kind"]').selectOption(b.returnable)
  await screen.locator('[data-testid="adjust-qty"]').fill(String(-(b.qty + 2)))
  await screen.locator('[data-testid="adjust-reason"]').fill('Comptage chez le client')
  await screen.locator('[data-testid="adjust-save"]').click()
  await screen.locator('[role="status"]').waitFor()
  assert.equal(await held(page, b.customer, b.returnable), -2)
  const cell = screen.locator('[data-testid="returnable-balances"] tbody tr', { hasText: b.customer_name }).locator('td.negative')
  await cell.waitFor()
  assert.equal(await cell.textContent(), '-2')

  await screen.locator('[data-testid="kind-fr"]').fill('Bouteille verre')
  await screen.locator('[data-testid="kind-ar"]').fill('قارورة زجاج')
  assert.equal(await screen.locator('[data-testid="kind-save"]').textContent().then((s) => s.trim()), 'Ajouter l’emballage')
  await screen.locator('[data-testid="kind-save"]').click()
  await screen.locator('.kinds button', { hasText: 'Bouteille verre' }).waitFor()
  const kinds = await door.call(page, 'hub_returnables')
  assert.ok(kinds.some((k) => k.name_fr === 'Bouteille verre' && k.name_ar === 'قارورة زجاج' && k.active))
  assert.equal(await screen.locator('[data-testid="kind-fr"]').inputValue(), '')

  // Editing a kind offers "in use"; taking it out of use marks it in the list.
  await screen.locator('.kinds button', { hasText: 'Bouteille verre' }).click()
  assert.equal(await screen.locator('[data-testid="kind-save"]').textContent().then((s) => s.trim()), 'Enregistrer')
  await screen.locator('[data-testid="kind-active"]').uncheck()
  await screen.locator('[data-testid="kind-save"]').click()
  await screen.locator('.kinds button', { hasText: 'plus utilisé' }).waitFor()
  await door.shot(page, 'returnables-manager-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('Arabic names the kinds in Arabic; English in its words', async () => {
  for (const [lang, title, kindOf] of [
    ['ar', 'العبوات المسترجعة', (b) => b.name_ar],
    ['en', 'Returnable containers', (b) => b.name_fr],
  ]) {
    const { page, problems } = await door.openPage(lang)
    await door.loginAs(page, 'owner')
    await door.showScreen(page, 'returnables')
    const screen = page.locator('[data-testid="returnables"]')
    await screen.locator('[data-testid="returnable-balances"]').waitFor()
    assert.equal(await screen.locator('h1').textContent(), title)
    const [b] = await door.call(page, 'hub_returnable_balances')
    assert.equal(await screen.locator('[data-testid="returnable-balances"] tbody tr >> nth=0').locator('td >> nth=1').textContent(), kindOf(b))
    await door.shot(page, `returnables-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})
