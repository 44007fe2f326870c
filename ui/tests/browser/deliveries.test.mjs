// The deliveries screen on the demo scenario's books: a card dragged on the
// board changes the delivery's state in the books; a refusal shows its text;
// a driver's run sheet goes to the printer.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { DEMO_OWNER_PIN, loginAs, must, openPage, openScreen, shot, speak, startDoor } from './field-support.mjs'

let door
before(async () => (door = await startDoor({ rebuild: true })))
after(async () => door?.stop())

const today = () => new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Algiers' }).format(new Date())

test('a delivery dragged to "En route" is on its way in the books; failing it needs a reason', async () => {
  const { page, problems } = await openPage(door)
  await loginAs(page, 'owner', DEMO_OWNER_PIN)
  const day = today()
  const planned = (await must(page, 'hub_deliveries', { from: day, to: day })).filter((d) => d.status === 'planned')
  assert.ok(planned.length >= 2, 'the demo plans deliveries for today')
  await openScreen(page, 'deliveries')
  const board = page.locator('.board')
  await board.waitFor()
  const first = planned[0]
  const card = page.locator(`.card[data-key="${first.id}"]`)
  assert.equal(await card.locator('..').getAttribute('data-column'), 'planned')

  // A planned card may not be dropped on "Livrée": nothing opens.
  await card.dragTo(page.locator('[data-column="delivered"]'))
  assert.equal(await page.locator('.modal').count(), 0)
  await card.dragTo(page.locator('[data-column="on_the_way"]'))
  const dialog = page.locator('.modal')
  await dialog.waitFor()
  assert.equal(await dialog.locator('h2').textContent(), 'Passer à : En route')
  await page.click('[data-testid="move-confirm"]')
  await page.locator(`[data-column="on_the_way"] .card[data-key="${first.id}"]`).waitFor()
  const after = (await must(page, 'hub_deliveries', { from: day, to: day })).find((d) => d.id === first.id)
  assert.equal(after.status, 'on_the_way')

  // The delivery note of a planned card goes to the print frame.
  const noted = page.evaluate(() => new Promise((r) => addEventListener('korvane-print', (e) => r(e.detail), { once: true })))
  await page.locator(`.card[data-key="${planned[1].id}"] [data-testid="print-note"]`).click()
  await page.locator('[data-testid="receipt"]').waitFor()
  assert.match(await noted, new RegExp(`BON DE LIVRAISON[\\s\\S]*${planned[1].number}`))
  await page.locator('[data-testid="receipt"] button', { hasText: 'Fermer' }).click()
  await page.locator('[data-testid="receipt"]').waitFor({ state: 'detached' })

  // The list: "Échec" without a reason is refused by the books.
  await page.click('[data-view="list"]')
  const row = page.locator(`tr[data-key="${first.id}"]`)
  await row.locator('button', { hasText: 'Échec' }).click()
  const alert = page.locator('[data-testid="error"]')
  await alert.waitFor()
  assert.equal(await alert.textContent(), 'Indiquez le motif de l’échec')
  assert.equal((await must(page, 'hub_deliveries', { from: day, to: day })).find((d) => d.id === first.id).status, 'on_the_way')

  // The driver's run sheet goes to the print frame.
  const printed = page.evaluate(() => new Promise((r) => addEventListener('korvane-print', (e) => r(e.detail), { once: true })))
  await page.locator('[data-testid="group"]', { hasText: first.driver }).first().locator('[data-testid="print-run"]').click()
  await page.locator('[data-testid="receipt"]').waitFor()
  assert.match(await printed, /FEUILLE DE TOURNÉE/)
  await shot(page, 'deliveries-run-sheet-fr')
  await page.locator('[data-testid="receipt"] button', { hasText: 'Fermer' }).click()
  await page.locator('[data-testid="receipt"]').waitFor({ state: 'detached' })

  await page.click('[data-view="board"]')
  for (const lang of ['fr', 'ar', 'en']) {
    await speak(page, lang)
    await openScreen(page, 'deliveries')
    await page.locator('.board').waitFor()
    await shot(page, `deliveries-${lang}`)
  }
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})

test('the board gives each sale number as one left-to-right line inside its card, in French and Arabic', async () => {
  const { page, problems } = await openPage(door)
  await loginAs(page, 'owner', DEMO_OWNER_PIN)
  for (const lang of ['fr', 'ar']) {
    await speak(page, lang)
    await openScreen(page, 'deliveries')
    await page.locator('.board .card').first().waitFor()
    const numbers = await page.locator('.board .card [data-testid="delivery-number"]').evaluateAll((els) =>
      els.map((el) => {
        const card = el.closest('.card').getBoundingClientRect()
        const box = el.getBoundingClientRect()
        const char = (i) => {
          const range = document.createRange()
          range.setStart(el.firstChild, i)
          range.setEnd(el.firstChild, i + 1)
          return range.getBoundingClientRect()
        }
        const text = el.textContent
        return {
          text,
          lines: el.getClientRects().length,
          inside: box.left >= card.left - 0.5 && box.right <= card.right + 0.5,
          leftToRight: char(0).left < char(text.length - 1).left && char(0).top === char(text.length - 1).top,
        }
      }),
    )
    assert.ok(numbers.length >= 2, `${lang}: the board shows the demo's deliveries`)
    for (const n of numbers) {
      assert.match(n.text, /^DFA-DEMO1-\d{4}-\d{6}$/, `${lang}: a sale number`)
      assert.deepEqual({ lines: n.lines, inside: n.inside, leftToRight: n.leftToRight }, { lines: 1, inside: true, leftToRight: true }, `${lang}: ${n.text}`)
    }
  }
  await speak(page, 'fr')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a cashier moves deliveries forward only: no driver lanes, no printing', async () => {
  const { page, problems } = await openPage(door)
  await must(page, 'hub_logout')
  await loginAs(page, 'cashier', '9604')
  await openScreen(page, 'deliveries')
  await page.locator('.board').waitFor()
  assert.equal(await page.locator('[data-testid="lanes"]').count(), 0)
  assert.equal(await page.locator('[data-testid="print-note"]').count(), 0)
  const moves = await page.locator('[data-column="planned"] .card').first().locator('button').evaluateAll((b) => b.map((x) => x.dataset.move))
  assert.deepEqual(moves, ['on_the_way'])
  assert.deepEqual(problems, [])
  await page.close()
})
