// The partners screen on demo books: a customer's payment lowers the balance
// the books hold, a refused payment keeps its command id, the A4 statement,
// creating and editing a customer, the CSV import, a cashier's view of a
// supplier, and the screen in Arabic and English.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startDemoDoor } from './accounts-door.mjs'
import { until } from './patience.mjs'

let door
before(async () => {
  door = await startDemoDoor('partners')
})
after(async () => door?.stop())

function postings(page, command) {
  const forms = []
  page.on('request', (r) => {
    if (r.url().endsWith(`/ipc/${command}`)) forms.push(JSON.parse(r.postData()).form)
  })
  return forms
}
const cents = (t) => Math.round(Number(t) * 100)
const money = (v) => {
  const neg = v.startsWith('-')
  const [w, f] = (neg ? v.slice(1) : v).split('.')
  return `${neg ? '-' : ''}${w.replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f')},${f}\u00a0DA`
}

async function openPartners(role, lang = 'fr') {
  const { page, problems } = await door.openPage(lang)
  await door.loginAs(page, role)
  await door.showScreen(page, 'partners')
  const screen = page.locator('[data-testid="partners"]')
  await screen.locator('[data-testid="partner-rows"] tbody tr[data-partner]').first().waitFor()
  return { page, problems, screen }
}

test('a customer payment lowers the balance; a refused one is sent again with the same id', async () => {
  const { page, problems, screen } = await openPartners('manager')
  const forms = postings(page, 'hub_receive_payment')
  const customers = await door.call(page, 'hub_partners', { kind: 'customer' })
  const c = customers.find((p) => cents(p.balance) > 200000)
  assert.ok(c, 'a demo customer owes more than 2 000 DA')
  const row = screen.locator(`tr[data-partner="${c.id}"]`)
  assert.equal(await row.locator('td.num').textContent(), money(c.balance))

  await row.locator('[data-testid="partner-account"]').click()
  const panel = screen.locator('[data-testid="partner-account-panel"]')
  await panel.locator('[data-testid="statement"]').waitFor()
  assert.equal(await panel.locator('h2').textContent(), c.name)
  assert.equal(await panel.locator('[data-testid="account-balance"]').textContent(), `Nous doit ${money(c.balance)}`)
  const statement = await door.call(page, 'hub_statement', { partner: c.id })
  assert.equal(await panel.locator('[data-testid="statement"] tbody tr').count(), statement.length)

  await panel.locator('[data-testid="pay-amount"]').fill('abc')
  await panel.locator('[data-testid="pay-submit"]').click()
  await panel.locator('[role="alert"]').waitFor()
  assert.equal(await panel.locator('[role="alert"]').textContent(), 'Montant illisible ou nul')
  await panel.locator('[data-testid="pay-amount"]').fill('1500.00')
  await panel.locator('[data-testid="pay-submit"]').click()
  await panel.locator('[data-testid="pay-done"]').waitFor()
  assert.equal(await panel.locator('[data-testid="pay-done"]').textContent(), 'Règlement enregistré')
  assert.equal(forms.length, 2)
  assert.equal(forms[0].command, forms[1].command, 'the retry is the same command')
  assert.deepEqual(Object.keys(forms[1]), ['command', 'partner', 'amount', 'method', 'reference', 'bank', 'due'])
  assert.equal(await panel.locator('[data-testid="pay-amount"]').inputValue(), '', 'the form starts afresh')

  const now = (await door.call(page, 'hub_partners', { kind: 'customer' })).find((p) => p.id === c.id)
  assert.equal(cents(c.balance) - cents(now.balance), 150000)
  await panel.locator('[data-testid="account-balance"]').filter({ hasText: money(now.balance) }).waitFor()
  await row.locator('td.num').filter({ hasText: money(now.balance) }).waitFor()
  const last = panel.locator('[data-testid="statement"] tbody tr').last()
  await panel.locator('[data-testid="statement"] tbody tr').nth(statement.length).waitFor()
  assert.equal(await last.locator('td >> nth=1').textContent(), 'Espèces')
  assert.equal(await last.locator('td >> nth=3').textContent(), money('1500.00'))
  assert.equal(await last.locator('td >> nth=2').textContent(), '', 'no debit on a receipt')
  await door.shot(page, 'partners-account-fr.png')

  // The balance goes to the customer's phone through the messaging link
  // (answered here: the link would leave the machine).
  const sent = []
  await page.route('**/ipc/hub_whatsapp', async (route) => {
    sent.push(JSON.parse(route.request().postData()))
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"value":null}' })
  })
  await panel.locator('[data-testid="share-balance"]').click()
  const day = new Date(Date.now() + 3600_000).toISOString().slice(0, 10).split('-').reverse().join('/')
  await until(() => sent.length > 0, 'the balance sent')
  assert.deepEqual(sent, [{ phone: c.phone, text: `Bonjour ${c.name}, au ${day} votre solde chez nous est de ${money(now.balance)}. Merci.` }])

  // The A4 statement: previewed, then printed from a hidden frame.
  await panel.locator('[data-testid="statement-a4"]').click()
  const sheet = page.locator('[data-testid="a4-sheet"]')
  await sheet.waitFor()
  assert.match(await sheet.textContent(), /RELEVÉ DE COMPTE/)
  assert.equal(await sheet.locator('.totals td').first().textContent(), 'Solde dû')
  assert.equal(await sheet.locator('.totals td.num').textContent(), money(now.balance))
  const printed = page.evaluate(() => new Promise((resolve) => window.addEventListener('korvane-print', (e) => resolve(e.detail), { once: true })))
  await sheet.locator('[data-testid="a4-print"]').click()
  assert.match(await printed, new RegExp(c.name))
  await door.shot(page, 'partners-statement-fr.png')
  await sheet.locator('[data-testid="a4-close"]').click()
  assert.deepEqual(problems, [])
  await page.close()
})

test('a new customer with a limit, then edited to cash only, is saved with no limit', async () => {
  const { page, problems, screen } = await openPartners('owner')
  await screen.locator('[data-testid="partner-new"]').click()
  const form = screen.locator('[data-testid="partner-form"]')
  assert.equal(await form.locator('h2').textContent(), 'Nouveau client')
  await form.locator('[data-testid="pf-save"]').click()
  await form.locator('[role="alert"]').waitFor()
  assert.equal(await form.locator('[role="alert"]').textContent(), 'Indiquez un nom (120 caractères au plus)')

  await form.locator('[data-testid="pf-name"]').fill('Épicerie Les Oliviers')
  await form.locator('[data-testid="pf-phone"]').fill('0551 00 11 22')
  await form.locator('[data-testid="pf-nif"]').fill('000116001234567')
  await form.locator('[data-testid="pf-terms"]').selectOption('limit')
  await form.locator('[data-testid="pf-limit"]').fill('50000.00')
  await form.locator('[data-testid="pf-save"]').click()
  await form.waitFor({ state: 'detached' })
  const saved = (await door.call(page, 'hub_partners', { kind: 'customer' })).find((p) => p.name === 'Épicerie Les Oliviers')
  assert.deepEqual([saved.terms, saved.limit, saved.phone, saved.nif], ['limit', '50000.00', '0551 00 11 22', '000116001234567'])
  const row = screen.locator(`tr[data-partner="${saved.id}"]`)
  await row.waitFor()
  assert.equal(await row.locator('td.terms > span').first().textContent(), `Plafond de crédit · ${money('50000.00')}`)

  // Search folds accents and case.
  await screen.locator('[data-testid="partner-search"]').fill('epicerie OLIV')
  assert.equal(await screen.locator('tbody tr[data-partner]').count(), 1)
  await screen.locator('[data-testid="partner-search"]').fill('nobody at all')
  assert.equal(await screen.locator('tbody').textContent(), 'Aucun pour le moment')
  await screen.locator('[data-testid="partner-search"]').fill('')

  await row.locator('[data-testid="partner-edit"]').click()
  assert.equal(await form.locator('h2').textContent(), 'Modifier')
  // At 1366 × 768 the form opens under the table: it comes into sight with the name field ready.
  assert.ok(await form.evaluate((el) => el.getBoundingClientRect().top < innerHeight), 'the form is in sight')
  assert.equal(await form.locator('[data-testid="pf-name"]').evaluate((el) => el === document.activeElement), true)
  assert.equal(await form.locator('[data-testid="pf-limit"]').inputValue(), '50000.00')
  await form.locator('[data-testid="pf-terms"]').selectOption('cash_only')
  await form.locator('[data-testid="pf-save"]').click()
  await form.waitFor({ state: 'detached' })
  const edited = (await door.call(page, 'hub_partners', { kind: 'customer' })).find((p) => p.id === saved.id)
  assert.deepEqual([edited.terms, edited.limit], ['cash_only', null])
  await row.locator('td.terms').filter({ hasText: 'Comptant seulement' }).waitFor()
  assert.deepEqual(problems, [])
  await page.close()
})

test('the CSV import creates partners, or shows what to correct and imports nothing', async () => {
  const { page, problems, screen } = await openPartners('owner')
  const input = screen.locator('[data-testid="file-drop"] input[type="file"]')
  const before = (await door.call(page, 'hub_partners', { kind: 'customer' })).length
  await input.setInputFiles({
    name: 'mauvais.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from('code;type;nom;credit\nX1;client;Bon;\nX2;grossiste;Mauvais type;\n'),
  })
  const refused = screen.locator('[data-testid="import-refused"]')
  await refused.waitFor()
  assert.equal(await refused.locator('p').textContent(), 'Rien n’a été importé. À corriger :')
  assert.deepEqual(await refused.locator('li').allTextContents(), ['Ligne 3 · type : « client » ou « fournisseur » attendu'])
  assert.equal((await door.call(page, 'hub_partners', { kind: 'customer' })).length, before)

  await input.setInputFiles({
    name: 'clients.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from('code;type;nom;telephone;credit;solde\nX1;client;Kiosque Atlas;0770 1;20000;1500\nX2;client;Café Sahel;;illimité;\n'),
  })
  await screen.locator('[data-testid="import-done"]').waitFor()
  assert.equal(await screen.locator('[data-testid="import-done"]').textContent().then((s) => s.trim()), 'Liste importée : 2 créés, 0 mis à jour, 0 inchangés')
  const atlas = (await door.call(page, 'hub_partners', { kind: 'customer' })).find((p) => p.name === 'Kiosque Atlas')
  assert.deepEqual([atlas.terms, atlas.limit, atlas.balance], ['limit', '20000.00', '1500.00'])
  await screen.locator(`tr[data-partner="${atlas.id}"]`).waitFor()
  await door.shot(page, 'partners-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

// What the import refuses, in each language, at 1366 × 768: a file too large
// for a list, a name pasted with its direction mark, an opening balance of
// zero, each at its line and column; a long refusal lists its first 20 lines
// and counts the rest. Nothing reaches the books.
test('the import refusals of the partners screen in French, Arabic and English', async () => {
  const words = {
    fr: {
      tooLarge: 'fichier trop gros pour une liste de clients et fournisseurs (5 Mo au plus)',
      problems: [
        'Ligne 2 · nom : caractère invisible ou de contrôle (tabulation, marque de sens copiée d’un autre logiciel…) : retapez le texte',
        'Ligne 3 · solde : solde d’ouverture à zéro : laissez la case vide',
      ],
      more: '… et 3 autres (23 en tout)',
    },
    ar: {
      tooLarge: 'ملف كبير جدًا لقائمة زبائن وموردين (5 ميغابايت على الأكثر)',
      problems: [
        'السطر 2 · nom : حرف غير مرئي أو حرف تحكم (جدولة، علامة اتجاه منسوخة من برنامج آخر…): أعد كتابة النص',
        'السطر 3 · solde : رصيد افتتاحي صفر: اترك الخانة فارغة',
      ],
      more: '… و3 أخرى (23 في المجموع)',
    },
    en: {
      tooLarge: 'file too large for a list of customers and suppliers (5 MB at most)',
      problems: [
        'Line 2 · nom : invisible or control character (a tab, a direction mark copied from other software…): type the text again',
        'Line 3 · solde : opening balance of zero: leave the cell empty',
      ],
      more: '… and 3 more (23 in all)',
    },
  }
  const twoFaults = 'code;type;nom;solde\nC5;client;بقالة النور\u200f;\nC6;client;Kiosque Sahel;0,00\n'
  const long = 'code;type;nom\n' + Array.from({ length: 23 }, (_, i) => `G${i};grossiste;Gros ${i}`).join('\n') + '\n'
  for (const lang of ['fr', 'ar', 'en']) {
    const { page, problems, screen } = await openPartners('owner', lang)
    await page.setViewportSize({ width: 1366, height: 768 })
    const before = JSON.stringify(await door.call(page, 'hub_partners', { kind: 'customer' }))
    const input = screen.locator('[data-testid="file-drop"] input[type="file"]')
    const refused = screen.locator('[data-testid="import-refused"]')

    await input.setInputFiles({ name: 'grand.csv', mimeType: 'text/csv', buffer: Buffer.alloc(5_242_881, 'a') })
    await refused.locator('li').first().waitFor({ timeout: 120_000 })
    assert.deepEqual(await refused.locator('li').allTextContents(), [words[lang].tooLarge])

    const answered = () => page.waitForResponse((r) => r.url().includes('hub_import_partners'), { timeout: 120_000 })
    let answer = answered()
    await input.setInputFiles({ name: 'clients.csv', mimeType: 'text/csv', buffer: Buffer.from(twoFaults) })
    await answer
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="import-refused"] li').length === 2, null, { timeout: 120_000 })
    assert.deepEqual(await refused.locator('li').allTextContents(), words[lang].problems)
    await door.shot(page, `partners-import-refused-${lang}.png`)

    answer = answered()
    await input.setInputFiles({ name: 'grossistes.csv', mimeType: 'text/csv', buffer: Buffer.from(long) })
    await answer
    await screen.locator('[data-testid="import-more"]').waitFor({ timeout: 120_000 })
    assert.equal(await refused.locator('li').count(), 20)
    assert.equal((await screen.locator('[data-testid="import-more"]').textContent()).trim(), words[lang].more)
    // Every line stays inside the page, whichever way the language reads.
    for (const box of await refused.locator('li, p').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()))) {
      assert.ok(box.left >= 0 && box.right <= 1366, `${lang}: a line of the refusal leaves the page`)
    }
    await door.shot(page, `partners-import-long-${lang}.png`)
    assert.equal(JSON.stringify(await door.call(page, 'hub_partners', { kind: 'customer' })), before)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('a supplier is paid from the account panel: what we owe drops', async () => {
  const { page, problems, screen } = await openPartners('manager')
  await screen.locator('[data-testid="tab-supplier"]').click()
  await screen.locator('th', { hasText: 'Nous lui devons' }).waitFor()
  assert.equal(await screen.locator('th', { hasText: 'Crédit' }).count(), 0, 'suppliers have no credit column')
  const suppliers = await door.call(page, 'hub_partners', { kind: 'supplier' })
  const s = suppliers.find((p) => cents(p.balance) > 100000)
  assert.ok(s, 'the demo books owe a supplier more than 1 000 DA')
  await screen.locator(`tr[data-partner="${s.id}"] [data-testid="partner-account"]`).click()
  const panel = screen.locator('[data-testid="partner-account-panel"]')
  await panel.locator('[data-testid="statement-a4"]').waitFor()
  const statement = await door.call(page, 'hub_statement', { partner: s.id })
  assert.equal(await panel.locator('[data-testid="account-balance"]').textContent(), `Nous lui devons ${money(s.balance)}`)
  assert.equal(await panel.locator('[data-testid="statement"] th >> nth=2').textContent(), 'Acheté')
  assert.equal(await panel.locator('[data-testid="online-ordering"]').count(), 0, 'no online ordering for a supplier')
  assert.equal(await panel.locator('[data-testid="share-balance"]').count(), 0)
  const form = panel.locator('[data-testid="payment-form"]')
  assert.equal(await form.locator('h3').textContent(), 'Payer le fournisseur')
  assert.equal(await form.locator('.note').textContent(), 'Les espèces sortent de la caisse ouverte de ce poste.')
  await form.locator('[data-testid="pay-amount"]').fill('1000')
  await form.locator('[data-testid="pay-method"]').selectOption('transfer')
  assert.equal(await form.locator('label:has([data-testid="pay-reference"])').textContent().then((t) => t.trim()), 'Référence du virement')
  await form.locator('[data-testid="pay-reference"]').fill('VIR-2026-88')
  await form.locator('[data-testid="pay-submit"]').click()
  await form.locator('[data-testid="pay-done"]').waitFor()
  const now = (await door.call(page, 'hub_partners', { kind: 'supplier' })).find((p) => p.id === s.id)
  assert.equal(cents(s.balance) - cents(now.balance), 100000)
  await panel.locator('[data-testid="account-balance"]').filter({ hasText: money(now.balance) }).waitFor()
  // The statement is asked again apart from the balance, which may come first.
  await panel.locator('[data-testid="statement"] tbody tr').nth(statement.length).waitFor()
  assert.match(await panel.locator('[data-testid="statement"] tbody tr').last().textContent(), /VIR-2026-88|Virement/)
  await door.shot(page, 'partners-supplier-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('Arabic and English: the list and the account in their words', async () => {
  for (const [lang, title, owes] of [
    ['ar', 'الزبائن والمورّدون', /\u2069\u00a0د\.ج$/],
    ['en', 'Customers and suppliers', /^-?[\d,]+\.\d\d\u00a0DA$/],
  ]) {
    const { page, problems, screen } = await openPartners('owner', lang)
    assert.equal(await screen.locator('h1').textContent(), title)
    assert.match(await screen.locator('tbody tr[data-partner] td.num').first().textContent(), owes)
    await screen.locator('[data-testid="partner-account"]').first().click()
    await screen.locator('[data-testid="partner-account-panel"] [data-testid="statement-a4"]').waitFor()
    await door.shot(page, `partners-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})
