// The orders, collections, phones and data-entry screens in the page, with
// the relay's side stood in for at the command boundary: what each action
// sends to the core, what the page then shows, and one refusal each with its
// text. Screenshots in the three languages.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { must, openPage, openScreen, ownerAtWork, shot, speak, startDoor, stubCommands } from './field-support.mjs'

let door
before(async () => (door = await startDoor()))
after(async () => door?.stop())

const orders = [
  { id: 'o1', phone: '0661 00 11 22', customer: 'Épicerie Nour', customer_id: null, online: false, van_id: null, collected: null, note: 'Livrer avant midi', lines: [{ product: 'p-eau', level: 'pack', count: '6' }], state: 'pending', sale_number: null, reason: null, received_at: '2026-10-21T08:30:00Z' },
  { id: 'o2', phone: null, customer: 'Superette El Amel', customer_id: null, online: false, van_id: 'v1', collected: { method: 'cash', amount: '4500.00' }, note: '', lines: [{ product: 'p-huile', level: 'can', count: '2' }], state: 'receiving', sale_number: null, reason: null, received_at: '2026-10-21T09:05:00Z' },
  { id: 'o3', phone: null, customer: 'Alimentation Rahma', customer_id: null, online: true, van_id: null, collected: null, note: '', lines: [], state: 'served', sale_number: 'FA-DEMO1-2026-000031', reason: null, received_at: '2026-10-20T15:00:00Z' },
  { id: 'o4', phone: '0770 55 66 77', customer: 'Kiosque Bab', customer_id: null, online: false, van_id: null, collected: null, note: '', lines: [], state: 'refused', sale_number: null, reason: 'Doublon', received_at: '2026-10-20T10:00:00Z' },
]

test('orders: refused with a reason, claimed when already served, a refused closing shown with its text', async () => {
  const { page, problems } = await openPage(door)
  await ownerAtWork(page)
  let closeRefusal
  const calls = await stubCommands(page, {
    hub_orders: () => orders,
    hub_counter_vans: () => [{ id: 'v1', name: 'Camion 1 — Yacine', active: true, counter: false, van: true }],
    hub_claim_order: () => ({ command: '0190a1b2-0000-7000-8000-000000000001', done: 'FA-DEMO1-2026-000040' }),
    hub_close_order: () => {
      if (closeRefusal) throw closeRefusal
      return null
    },
  })
  await openScreen(page, 'orders')
  const card = (id) => page.locator(`[data-order="${id}"]`)
  await card('o1').waitFor()
  assert.match(await card('o1').textContent(), /Prise par \u20660661 00 11 22\u2069 · 21\/10\/2026/)
  assert.match(await card('o2').textContent(), /Vente camion · Camion 1 — Yacine · espèces 4\u202f500,00\u00a0DA/)
  assert.match(await card('o2').textContent(), /À la caisse/)
  assert.equal(await card('o1').locator('[data-testid="release"]').count(), 0)
  const handled = await page.locator('[data-testid="handled"] tr').evaluateAll((rows) =>
    rows.map((r) => [...r.cells].filter((_, i) => i !== 2).map((c) => c.textContent.trim())),
  )
  assert.deepEqual(handled, [
    ['Alimentation Rahma', 'En ligne', 'Servie FA-DEMO1-2026-000031'],
    ['Kiosque Bab', '0770 55 66 77', 'Refusée : Doublon'],
  ])
  for (const lang of ['ar', 'en', 'fr']) {
    await speak(page, lang)
    await openScreen(page, 'orders')
    await card('o1').waitFor()
    await shot(page, `orders-${lang}`)
  }

  await card('o1').locator('[data-testid="refuse"]').click()
  const confirm = card('o1').locator('[data-testid="closing-confirm"]')
  assert.equal(await confirm.isDisabled(), true)
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'closing')
  await card('o1').locator('input[name="closing"]').fill('  Magasin fermé ')
  // The reload is asked after the answer, so it may reach the route after the
  // form has closed: wait for the request itself.
  const reload = page.waitForRequest(/\/ipc\/hub_orders$/)
  await confirm.click()
  await card('o1').locator('[data-testid="to-counter"]').waitFor()
  assert.deepEqual(calls.find(([n]) => n === 'hub_close_order'), ['hub_close_order', { order: 'o1', end: { refused: 'Magasin fermé' } }])
  await reload // the list reloads

  await card('o1').locator('[data-testid="to-counter"]').click()
  await page.locator('[data-testid="info"]').waitFor()
  assert.equal(await page.locator('[data-testid="info"]').textContent(), 'Déjà enregistrée sur ce poste : vente FA-DEMO1-2026-000040')
  assert.deepEqual(calls.find(([n]) => n === 'hub_claim_order'), ['hub_claim_order', { order: 'o1' }])

  closeRefusal = 'not_pending'
  await card('o2').locator('[data-testid="mark-served"]').click()
  await card('o2').locator('input[name="closing"]').fill('FA-DEMO1-2026-000041')
  await card('o2').locator('[data-testid="closing-confirm"]').click()
  await page.locator('[data-testid="action-error"]').waitFor()
  assert.equal(await page.locator('[data-testid="action-error"]').textContent(), 'Cette commande a déjà été traitée autrement')
  assert.equal(await card('o2').locator('input[name="closing"]').count(), 1, 'the form stays open')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a van order handed to the counter is sold from the van, for the customer it names', async () => {
  const { page, problems } = await openPage(door)
  // The counter built before the order's customer is added: its list is asked again for the order.
  const listed = page.waitForResponse((r) => r.url().endsWith('/ipc/hub_partners'))
  if (!(await must(page, 'hub_session'))) await ownerAtWork(page)
  else await page.reload()
  await listed
  const customer = await must(page, 'hub_save_partner', {
    form: { id: null, kind: 'customer', name: 'Superette El Amel', phone: '', address: '', nif: '', nis: '', rc: '', ai: '', terms: 'cash_only', limit: null, active: true },
  })
  const own = await must(page, 'hub_snapshot', { van: null })
  const [, level] = own.snapshot.products[0].barcodes[0]
  const product = own.snapshot.products[0].id
  const order = {
    ...orders[1], id: 'o5', customer: 'Client du camion', customer_id: customer.id ?? customer, collected: { method: 'none' },
    lines: [{ product, level, count: '2' }],
  }
  const calls = await stubCommands(page, {
    hub_orders: () => [order],
    hub_counter_vans: () => [{ id: 'v1', name: 'Camion 1 — Yacine', active: true, counter: false, van: true }],
    // The van carries the same catalogue as the counter here.
    hub_snapshot: () => own,
    hub_claim_order: () => ({ command: '0190a1b2-0000-7000-8000-000000000005', done: null }),
    hub_close_order: () => null,
  })
  await openScreen(page, 'orders')
  await page.locator('[data-order="o5"] [data-testid="to-counter"]').click()
  await page.getByTestId('order-banner').waitFor()
  assert.deepEqual(calls.filter(([n]) => n === 'hub_snapshot').at(-1), ['hub_snapshot', { van: 'v1' }])
  assert.equal(await page.getByTestId('sell-from').inputValue(), 'v1')
  assert.equal(await page.getByTestId('customer').inputValue(), customer.id ?? customer)
  assert.equal(await page.getByTestId('counter-message').innerText(), 'Commande chargée : Client du camion · sur le compte')
  assert.equal(await page.getByTestId('qty').inputValue(), '2')
  assert.deepEqual(problems, [])
  await page.close()
})

test('collections: received with the relay not told, a refusal refused with its text', async () => {
  const { page, problems } = await openPage(door)
  const collections = [
    { id: 'c1', phone: '0661 00 11 22', customer: 'Épicerie Nour', amount: '12500.00', method: { kind: 'cash' }, note: '', state: 'pending', receipt_number: null, reason: null, received_at: '2026-10-21T10:00:00Z' },
    { id: 'c2', phone: null, customer: 'Superette El Amel', amount: '30000.00', method: { kind: 'cheque', number: '0045678', bank: 'BNA', due: '2026-11-02' }, note: 'Chèque daté', state: 'receiving', receipt_number: null, reason: null, received_at: '2026-10-21T11:00:00Z' },
    { id: 'c3', phone: '0550 11 22 33', customer: 'Kiosque Bab', amount: '800.00', method: { kind: 'cash' }, note: '', state: 'received', receipt_number: 'RC-DEMO1-2026-000007', reason: null, received_at: '2026-10-20T09:00:00Z' },
  ]
  const calls = await stubCommands(page, {
    hub_collections: () => collections,
    hub_receive_collection: () => ({ number: 'RC-DEMO1-2026-000008', replayed: false, closed: false }),
    hub_refuse_collection: () => {
      throw 'already_received'
    },
  })
  await openScreen(page, 'collections')
  const card = (id) => page.locator(`[data-collection="${id}"]`)
  await card('c1').waitFor()
  assert.match(await card('c2').textContent(), /Chèque 0045678 · BNA · échéance 02\/11\/2026 · Encaissé par —/)
  assert.match(await card('c2').textContent(), /En cours de réception sur un poste/)
  for (const lang of ['ar', 'en', 'fr']) {
    await speak(page, lang)
    await openScreen(page, 'collections')
    await card('c1').waitFor()
    await shot(page, `collections-${lang}`)
  }

  await card('c1').locator('[data-testid="receive"]').click()
  await page.locator('[data-testid="notice"]').waitFor()
  assert.equal(
    await page.locator('[data-testid="notice"]').textContent(),
    'Reçu : RC-DEMO1-2026-000008 · le serveur n’a pas été prévenu : recevez-le encore une fois plus tard (aucun double encaissement)',
  )
  assert.deepEqual(calls.find(([n]) => n === 'hub_receive_collection'), ['hub_receive_collection', { collection: 'c1' }])

  await card('c2').locator('[data-testid="refuse"]').click()
  await card('c2').locator('input[name="reason"]').fill(' Chèque sans provision ')
  await card('c2').locator('[data-testid="refusal-confirm"]').click()
  await page.locator('[data-testid="action-error"]').waitFor()
  assert.equal(await page.locator('[data-testid="action-error"]').textContent(), 'Déjà enregistré sur ce poste : il est marqué reçu, pas refusé')
  assert.deepEqual(calls.find(([n]) => n === 'hub_refuse_collection'), ['hub_refuse_collection', { collection: 'c2', reason: 'Chèque sans provision' }])
  assert.deepEqual(problems, [])
  await page.close()
})

const QR = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 21 21"><path d="M0 0h7v7H0zM14 0h7v7h-7zM0 14h7v7H0z"/></svg>'

test('phones: an owner code with its QR and countdown, a two-click revoke, a refused code', async () => {
  const { page, problems } = await openPage(door)
  let phones = [
    { id: 'p1', name: 'Samsung A14 — Yacine', revoked: false, role: 'phone' },
    { id: 'p2', name: null, revoked: true, role: 'owner' },
  ]
  let codeRefusal
  const calls = await stubCommands(page, {
    hub_phones: () => phones,
    hub_pairing_code: () => {
      if (codeRefusal) throw codeRefusal
      return { code: '482913', expires_in_secs: 600, qr_svg: QR }
    },
    hub_revoke_phone: ({ phone }) => {
      phones = phones.map((p) => (p.id === phone ? { ...p, revoked: true } : p))
      return null
    },
  })
  // The page's clock stands still (its timers still run): the countdown reads
  // the code's whole life however long the page takes to show it.
  await page.clock.setFixedTime(Date.now())
  await openScreen(page, 'phones')
  await page.locator('[data-testid="phone-list"]').waitFor()
  await page.locator('input[name="for-owner"]').check()
  await page.click('[data-testid="new-code"]')
  const box = page.locator('[data-testid="code-box"]')
  await box.waitFor()
  assert.deepEqual(calls.find(([n]) => n === 'hub_pairing_code'), ['hub_pairing_code', { owner: true }])
  assert.match(await box.textContent(), /Code pour VOTRE téléphone/)
  assert.equal(await box.locator('[data-testid="code"]').textContent(), '482913')
  assert.equal(await box.locator('[data-testid="countdown"]').textContent(), '10:00')
  assert.equal(await box.locator('.qr svg path').count(), 1)
  assert.equal(await page.locator('[data-testid="new-code"]').isDisabled(), true, 'one code at a time')
  assert.equal(await page.locator('input[name="for-owner"]').isChecked(), false)
  for (const lang of ['ar', 'en', 'fr']) {
    await speak(page, lang)
    await openScreen(page, 'phones')
    await page.locator('[data-testid="phone-list"]').waitFor()
    await shot(page, `phones-${lang}`)
  }

  const revoke = page.locator('[data-phone="p1"] [data-testid="revoke"]')
  await revoke.click()
  assert.equal(await revoke.textContent(), 'Confirmer la révocation')
  assert.equal(calls.filter(([n]) => n === 'hub_revoke_phone').length, 0)
  await revoke.click()
  await page.locator('[data-phone="p1"].revoked').waitFor()
  assert.deepEqual(calls.find(([n]) => n === 'hub_revoke_phone'), ['hub_revoke_phone', { phone: 'p1' }])

  // A phone that pairs closes the code at the next fifth second.
  await page.click('[data-testid="new-code"]')
  await box.waitFor()
  assert.deepEqual(calls.filter(([n]) => n === 'hub_pairing_code').at(-1), ['hub_pairing_code', { owner: false }])
  phones = [...phones, { id: 'p3', name: 'Redmi 12 — Mourad', revoked: false, role: 'phone' }]
  await box.waitFor({ state: 'detached' })
  await page.locator('[data-phone="p3"]').waitFor()

  codeRefusal = 'too_many_codes'
  await page.click('[data-testid="new-code"]')
  await page.locator('[data-testid="action-error"]').waitFor()
  assert.equal(await page.locator('[data-testid="action-error"]').textContent(), 'Trop de codes ouverts : utilisez-en un ou attendez 10 minutes')
  assert.deepEqual(problems, [])
  await page.close()
})

// A 2 × 2 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg=='

test('data entry: a capture opens with its figures, its issues come back, the viewer zooms', async () => {
  const { page, problems } = await openPage(door)
  const captures = [
    { id: 'k1', type: 'supplier_invoice', status: 'needs_review', received_at: '2026-10-21T09:14:00Z', result: { supplier_name: 'Sarl Atlas Négoce', number: 'F-2026-118', date: '2026-10-20', net: 1000, vat: '190.00', total: '1190.00' }, issues: [], foreign_currency: false },
    { id: 'k2', type: 'delivery_note', status: 'ready', received_at: null, result: null, issues: [], foreign_currency: true },
  ]
  const calls = await stubCommands(page, {
    hub_entry_list: () => captures,
    hub_entry_photo: () => PNG,
    hub_submit_entry: () => ({ status: 'needs_review', issues: ['total', 'missing_number'] }),
  })
  await openScreen(page, 'entry')
  await page.click('[data-capture="k1"]')
  const form = page.locator('[data-testid="entry-form"]')
  await form.waitFor()
  await page.locator('[data-testid="photo"]').waitFor()
  assert.equal(await form.locator('input[name="supplier_name"]').inputValue(), 'Sarl Atlas Négoce')
  assert.equal(await form.locator('input[name="net"]').inputValue(), '', 'a figure that is not a text stays empty')
  await form.locator('input[name="net"]').fill('1000,00')
  await form.locator('button[type="submit"]').click()
  await page.locator('[data-testid="issues"]').waitFor()
  assert.deepEqual(await page.locator('[data-testid="issues"] li').allTextContents(), [
    'HT + TVA (+ timbre) ne fait pas le total : vérifiez les montants',
    'Numéro manquant',
  ])
  const [, sent] = calls.find(([n]) => n === 'hub_submit_entry')
  assert.deepEqual(sent, {
    capture: 'k1',
    fields: { supplier_name: 'Sarl Atlas Négoce', supplier_tax_id: '', number: 'F-2026-118', date: '2026-10-20', net: '1000,00', vat: '190.00', stamp: '', total: '1190.00' },
  })
  await page.click('button[aria-label="Agrandir"]')
  assert.equal(await page.locator('[data-testid="zoom"]').textContent(), '125 %')
  for (const lang of ['ar', 'en', 'fr']) {
    await speak(page, lang)
    await openScreen(page, 'entry')
    await page.click('[data-capture="k1"]')
    await page.locator('[data-testid="photo"]').waitFor()
    await shot(page, `entry-${lang}`)
  }
  await page.click('[data-capture="k2"]')
  assert.match(await form.textContent(), /Lu dans une autre devise/)
  assert.deepEqual(problems, [])
  await page.close()
})
