// The cheques screen on demo books: a cheque deposited then bounced through
// the board's dialog raises its customer's balance; a card dragged to a column
// asks the same dialog; the list moves at once, and a bounce without a reason
// is refused with its text; the view is remembered; three languages.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startDemoDoor } from './accounts-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('cheques')
})
after(async () => door?.stop())

const cents = (t) => Math.round(Number(t) * 100)

async function openCheques(role, lang = 'fr') {
  const { page, problems } = await door.openPage(lang)
  await door.loginAs(page, role)
  await door.showScreen(page, 'cheques')
  const screen = page.locator('[data-testid="cheques"]')
  await screen.locator('[data-column], [data-testid="cheque-list"], .empty-state').first().waitFor()
  return { page, problems, screen }
}

async function balanceOf(page, name) {
  return (await door.call(page, 'hub_partners', { kind: 'customer' })).find((p) => p.name === name).balance
}

test('a cheque deposited then bounced on the board is owed again on the customer account', async () => {
  const { page, problems, screen } = await openCheques('manager')
  const cheques = await door.call(page, 'hub_cheques')
  const c = cheques.find((x) => x.status === 'in_hand' && x.customer_name && !x.traite)
  assert.ok(c, 'the demo books hold a customer cheque in hand')
  const before = await balanceOf(page, c.customer_name)
  const card = screen.locator(`[data-key="${c.key}"]`)
  assert.equal(await card.locator('xpath=ancestor::section[1]').getAttribute('data-column'), 'in_hand')
  assert.match(await card.textContent(), new RegExp(c.number))
  assert.deepEqual(await card.locator('button[data-move]').allTextContents().then((a) => a.map((s) => s.trim())), ['Remis en banque', 'Rendre au client'])
  await door.shot(page, 'cheques-board-fr.png')

  await card.locator('button[data-move="deposited"]').click()
  const dialog = page.locator('.modal')
  assert.equal(await dialog.locator('h2').textContent(), 'Passer à : Remis')
  await dialog.locator('[data-testid="move-note"]').fill('Bordereau 17')
  await dialog.locator('[data-testid="move-confirm"]').click()
  await screen.locator(`[data-column="deposited"] [data-key="${c.key}"]`).waitFor()

  await screen.locator(`[data-key="${c.key}"] button[data-move="bounced"]`).click()
  assert.equal(await dialog.locator('h2').textContent(), 'Passer à : Impayé')
  const confirm = dialog.locator('[data-testid="move-confirm"]')
  assert.ok(await confirm.isDisabled(), 'no bounce without its reason')
  await dialog.locator('[data-testid="move-note"]').fill('Provision insuffisante')
  assert.ok(await confirm.isEnabled())
  await confirm.click()
  const bounced = screen.locator(`[data-column="bounced"] [data-key="${c.key}"]`)
  await bounced.waitFor()
  assert.match(await bounced.textContent(), /De nouveau dû sur le compte/)
  assert.match(await bounced.textContent(), /Provision insuffisante/)

  const moved = (await door.call(page, 'hub_cheques')).find((x) => x.key === c.key)
  assert.deepEqual([moved.status, moved.debited, moved.note], ['bounced', true, 'Provision insuffisante'])
  assert.equal(cents(await balanceOf(page, c.customer_name)) - cents(before), cents(c.amount))
  assert.deepEqual(problems, [])
  await page.close()
})

test('dragging a card onto a column it may move to opens the move dialog', async () => {
  const { page, screen } = await openCheques('owner')
  const c = (await door.call(page, 'hub_cheques')).find((x) => x.status === 'in_hand')
  const card = screen.locator(`[data-key="${c.key}"]`)
  await card.dragTo(screen.locator('[data-column="cleared"]'))
  assert.equal(await page.locator('.modal').count(), 0, 'a cheque in hand cannot be cleared')
  await card.dragTo(screen.locator('[data-column="returned"]'))
  await page.locator('.modal').waitFor()
  assert.equal(await page.locator('.modal h2').textContent(), 'Passer à : Rendu')
  await page.locator('[data-testid="move-cancel"]').click()
  assert.equal((await door.call(page, 'hub_cheques')).find((x) => x.key === c.key).status, 'in_hand')
  await page.close()
})

test('the list moves at once; a bounce without a reason is refused with its text', async () => {
  const { page, problems, screen } = await openCheques('owner')
  await screen.locator('[data-testid="view-list"]').click()
  const all = await door.call(page, 'hub_cheques')
  const inHand = all.filter((x) => x.status === 'in_hand')
  const tab = (f) => screen.locator(`[data-filter="${f}"]`)
  assert.equal(await tab('in_hand').locator('.count').textContent(), String(inHand.length))
  assert.equal(await tab('all').locator('.count').textContent(), String(all.length))
  await tab('deposited').click()
  if (all.every((x) => x.status !== 'deposited')) assert.equal(await screen.locator('.empty-state strong').textContent(), 'Aucun chèque ici')

  await tab('in_hand').click()
  const c = inHand[0]
  const row = screen.locator(`tr[data-cheque="${c.key}"]`)
  await row.locator('[data-testid="row-note"]').fill('Remise 3')
  await row.locator('button[data-move="deposited"]').click()
  await tab('deposited').click()
  await row.waitFor()
  assert.equal(await row.locator('[data-testid="row-note"]').inputValue(), '', 'the note typed for the move is cleared')
  assert.match(await row.textContent(), /Remise 3/)

  await row.locator('button[data-move="bounced"]').click()
  await screen.locator('[role="alert"]').waitFor()
  assert.equal(await screen.locator('[role="alert"]').textContent(), 'Indiquez le motif du rejet')
  assert.equal((await door.call(page, 'hub_cheques')).find((x) => x.key === c.key).status, 'deposited')
  await screen.locator('[data-testid="cheques-refresh"]').click()
  await screen.locator('[role="alert"]').waitFor({ state: 'detached' })
  await row.locator('[data-testid="row-note"]').fill('Signature absente')
  await row.locator('button[data-move="bounced"]').click()
  await tab('bounced').click()
  await row.waitFor()
  assert.match(await row.getAttribute('class'), /bad/)
  assert.equal(await screen.locator('[role="alert"]').count(), 0, 'a success clears the error')
  await door.shot(page, 'cheques-list-fr.png')

  // The view is remembered.
  await page.reload()
  await page.waitForSelector('nav.menu')
  await door.showScreen(page, 'cheques')
  await screen.locator('[data-testid="cheque-list"]').waitFor()
  assert.equal(await screen.locator('[data-testid="view-list"]').getAttribute('aria-pressed'), 'true')
  await screen.locator('[data-testid="view-board"]').click()
  assert.deepEqual(problems, [])
  await page.close()
})

test('Arabic and English: the board and the list in their words', async () => {
  for (const [lang, title, column] of [
    ['ar', 'الشيكات المستلمة', 'في الحافظة'],
    ['en', 'Cheques received', 'In hand'],
  ]) {
    const { page, problems, screen } = await openCheques('owner', lang)
    assert.equal(await screen.locator('h1').textContent(), title)
    assert.equal(await screen.locator('[data-column="in_hand"] .column-head .label').textContent(), column)
    await door.shot(page, `cheques-board-${lang}.png`)
    await screen.locator('[data-testid="view-list"]').click()
    await screen.locator('[data-filter="all"]').click()
    await screen.locator('[data-testid="cheque-list"]').waitFor()
    await door.shot(page, `cheques-list-${lang}.png`)
    await screen.locator('[data-testid="view-board"]').click()
    assert.deepEqual(problems, [])
    await page.close()
  }
})
