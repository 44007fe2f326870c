// The stock screen on demo books: the list, a product edit that the counter's
// catalogue then answers, a refused edit, shelf labels printed, the CSV
// import with its problems, the lots of a receipt; Arabic and English once.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { after, before, test } from 'node:test'

import { call, openScreen, shot, startDemoDoor } from './demo-door.mjs'
import { printedPdf, prints, watchPrints } from './sales-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('stock')
})
after(async () => {
  await door?.stop()
})

const rowOf = (page, name) => page.locator('[data-testid="stock-table"] tbody tr', { hasText: name })

test('a product edit is saved and the counter catalogue answers it; a taken barcode is refused', async () => {
  const { page, problems } = await openScreen(door, { screen: 'stock' })
  await page.waitForSelector('[data-testid="stock-table"] tbody tr')
  assert.equal(await page.locator('h1').textContent(), 'État du stock')
  const rice = rowOf(page, 'Riz long grain 1 kg')
  assert.equal(await rice.count(), 1)
  await shot(page, 'stock-fr.png')

  await rice.locator('[data-testid="product-edit"]').click()
  const form = page.locator('[data-testid="product-form"]')
  await form.waitFor()
  assert.equal(await form.locator('h2').textContent(), 'Modifier l’article')
  // The packaging of an existing product is locked; its barcodes are not.
  assert.equal(await form.locator('[data-testid="level-code"]').first().isDisabled(), true)
  assert.deepEqual(await form.locator('[data-testid="level-barcode"]').evaluateAll((els) => els.map((e) => e.value)), [
    '6139990000097',
    '6139990000103',
  ])
  // Only the classes the counter can price are offered.
  assert.deepEqual(await form.locator('[data-testid="product-vat"] option').allTextContents(), ['—', 'std'])
  assert.equal(await form.locator('[data-testid="product-vat"]').inputValue(), 'std')
  await shot(page, 'stock-edit-fr.png')
  await form.locator('[data-testid="name-fr"]').fill('Riz basmati 1 kg')
  const priced = await form.locator('tr', { has: page.locator('[data-testid="price-unit"]') }).first().locator('select').inputValue()
  await form.locator('[data-testid="price-unit"]').first().fill('245.00')
  await form.locator('[data-testid="minimum"]').fill('50')
  await form.locator('[data-testid="product-save"]').click()
  await page.waitForSelector('[data-testid="product-saved"]')
  assert.equal(await page.locator('[data-testid="product-saved"]').textContent(), 'Article enregistré')
  assert.equal(await form.count(), 0)
  await rowOf(page, 'Riz basmati 1 kg').waitFor()

  // What the counter loads now carries the new name and price.
  const snap = (await call(page, 'hub_snapshot', { van: null })).ok
  const names = Object.values(snap.names).map((n) => n[0])
  assert.ok(names.includes('Riz basmati 1 kg'))
  assert.ok(!names.includes('Riz long grain 1 kg'))
  assert.ok(JSON.stringify(snap.snapshot).includes('245'))
  const riceItem = (await call(page, 'hub_catalogue')).ok.items.find((i) => i.name_fr === 'Riz basmati 1 kg')
  assert.deepEqual(riceItem.prices.filter((p) => p.unit === '245.00'), [{ level: priced, min: '1', unit: '245.00' }])
  const stock = (await call(page, 'hub_stock')).ok
  assert.equal(stock.rows.find((r) => r.name_fr === 'Riz basmati 1 kg').minimum.replace(/\.0*$/, ''), '50')

  // Another product's barcode is refused with its text, and nothing changes.
  await rowOf(page, 'Lentilles 1 kg').locator('[data-testid="product-edit"]').click()
  await form.locator('[data-testid="level-barcode"]').first().fill('6139990000097')
  await form.locator('[data-testid="product-save"]').click()
  const refusal = form.locator('[data-testid="product-error"]')
  await refusal.waitFor()
  assert.equal(await refusal.textContent(), 'Ce code-barres appartient déjà à un autre article')
  await shot(page, 'stock-refused-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('a new product, then its shelf labels on an A4 sheet, printed', async () => {
  const { page, problems } = await openScreen(door, { screen: 'stock' })
  await page.click('[data-testid="product-new"]')
  const form = page.locator('[data-testid="product-form"]')
  await form.locator('[data-testid="name-fr"]').fill('Sucre en morceaux 1 kg')
  await form.locator('[data-testid="name-ar"]').fill('سكر مكعبات 1 كغ')
  await form.locator('[data-testid="level-code"]').fill('boite')
  await form.locator('[data-testid="price-unit"]').fill('180')
  await form.locator('[data-testid="product-save"]').click()
  await rowOf(page, 'Sucre en morceaux 1 kg').waitFor()

  await page.click('[data-testid="labels-open"]')
  const dialog = page.locator('[data-testid="label-dialog"]')
  await dialog.waitFor()
  assert.equal(await dialog.locator('[data-testid="label-make"]').isDisabled(), true)
  const id = await dialog.locator('[data-testid="label-product"] option', { hasText: 'Sucre en morceaux 1 kg' }).getAttribute('value')
  await dialog.locator('[data-testid="label-product"]').selectOption(id)
  assert.equal(await dialog.locator('[data-testid="label-level"]').inputValue(), 'boite')
  await dialog.locator('[data-testid="label-copies"]').fill('4')
  await dialog.locator('[data-testid="label-sheet"]').selectOption('a4')
  await dialog.locator('[data-testid="label-make"]').click()
  // No barcode yet: an in-store code starting with 2 is given.
  await dialog.locator('[data-testid="label-assigned"]').waitFor()
  const assigned = await dialog.locator('[data-testid="label-assigned"]').textContent()
  const code = /(2\d{12})/.exec(assigned)?.[1]
  assert.ok(code, assigned)
  const labels = dialog.locator('[data-testid="label-preview"] .label')
  assert.equal(await labels.count(), 4)
  assert.equal(await labels.first().locator('.name').textContent(), 'Sucre en morceaux 1 kg · boite')
  assert.equal(await labels.first().locator('.digits').textContent(), `${code[0]} ${code.slice(1, 7)} ${code.slice(7)}`)
  assert.equal(await labels.first().locator('.price').textContent(), '180,00\u00a0DA HT')
  assert.ok((await labels.first().locator('svg rect').count()) > 10)
  await shot(page, 'stock-labels-fr.png')

  await watchPrints(page)
  await dialog.locator('[data-testid="label-print"]').click()
  await page.waitForFunction(() => window.__prints.length === 1)
  const [a4] = await prints(page)
  assert.equal(a4.text.split('Sucre en morceaux 1 kg · boite').length - 1, 4)
  assert.match(a4.html, /@page \{ size: A4; margin: 8mm \}/)
  await printedPdf(page, a4.html, 'labels')
  // A roll prints one 50 × 30 mm label per page.
  await dialog.locator('[data-testid="label-sheet"]').selectOption('roll')
  await dialog.locator('[data-testid="label-copies"]').fill('2')
  await dialog.locator('[data-testid="label-print"]').click()
  await page.waitForFunction(() => window.__prints.length === 2)
  const roll = await printedPdf(page, (await prints(page))[1].html, 'labels-roll')
  const info = execFileSync('pdfinfo', [roll], { encoding: 'utf8' })
  assert.match(info, /Pages:\s+2\n/)
  assert.match(info, /Page size:\s+14[12]\.\d+ x 8[45]\.\d+ pts/) // 50 × 30 mm
  // The code now belongs to the level: the counter scans it.
  const snap = JSON.stringify((await call(page, 'hub_snapshot', { van: null })).ok.snapshot)
  assert.ok(snap.includes(code))

  // Nothing to print for 0 copies or none; the field takes three digits at most.
  await dialog.locator('[data-testid="label-copies"]').fill('1000')
  assert.equal(await dialog.locator('[data-testid="label-copies"]').inputValue(), '100')
  for (const copies of ['0', '']) {
    await dialog.locator('[data-testid="label-copies"]').fill(copies)
    assert.equal(await dialog.locator('[data-testid="label-print"]').isDisabled(), true, copies)
  }
  await page.keyboard.press('Escape')
  assert.equal(await dialog.count(), 0)
  assert.deepEqual(problems, [])
  await page.close()
})

test('the catalogue import: too large, refused with its problems, then imported', async () => {
  const { page, problems } = await openScreen(door, { screen: 'stock' })
  const input = page.locator('[data-testid="file-drop"] input[type="file"]')
  const result = page.locator('[data-testid="import-result"]')
  const header = 'reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n'

  let calls = 0
  page.on('request', (r) => r.url().includes('hub_import_catalogue') && calls++)
  await input.setInputFiles({ name: 'big.csv', mimeType: 'text/csv', buffer: Buffer.alloc(5_242_881, 'a') })
  await result.waitFor()
  assert.equal(await result.locator('li').textContent(), 'fichier trop gros pour un catalogue (5 Mo au plus)')
  assert.equal(calls, 0)

  const bad = header + 'MIEL1;Miel 500 g;عسل 500 غ;std;non;pot;1;;douze;1\n'
  await input.setInputFiles({ name: 'miel.csv', mimeType: 'text/csv', buffer: Buffer.from(bad) })
  await page.waitForFunction(() => document.querySelector('[data-testid="import-result"] li')?.textContent?.startsWith('Ligne'))
  assert.equal(await result.locator('p').textContent(), 'Rien n’a été importé. À corriger :')
  assert.match(await result.locator('li').first().textContent(), /^Ligne 2 · prix : /)
  await shot(page, 'stock-import-refused-fr.png')
  // Choosing the same file again sends it again.
  const again = page.waitForResponse((r) => r.url().includes('hub_import_catalogue'))
  await input.setInputFiles({ name: 'miel.csv', mimeType: 'text/csv', buffer: Buffer.from(bad) })
  await again
  assert.equal(calls, 2)
  // A file dropped while the last one is still being read is not taken.
  await page.waitForFunction(() => !document.querySelector('[data-testid="file-drop"]').classList.contains('busy'))

  // The mended file dropped on the zone: lit while dragged over, then imported.
  const good = header + 'MIEL1;Miel 500 g;عسل 500 غ;std;non;pot;1;;650,00;1\n'
  const drag = await page.evaluate((text) => {
    const zone = document.querySelector('[data-testid="file-drop"]')
    const data = new DataTransfer()
    data.items.add(new File([text], 'miel.csv', { type: 'text/csv' }))
    const fire = (type) => zone.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }))
    fire('dragenter')
    const lit = zone.classList.contains('drop-ok')
    fire('dragover')
    fire('drop')
    return { lit, after: zone.classList.contains('drop-ok') }
  }, good)
  assert.deepEqual(drag, { lit: true, after: false })
  await page.waitForFunction(() => document.querySelector('[data-testid="import-result"]')?.textContent?.includes('Catalogue importé'))
  assert.equal((await result.textContent()).replace(/\s+/g, ' ').trim(), 'Catalogue importé : 1 créés, 0 mis à jour, 0 inchangés')
  await rowOf(page, 'Miel 500 g').waitFor()
  assert.equal(await page.locator('[data-testid="import-replaced"]').count(), 0)

  // A pot's barcode, then another: the one it replaced is named.
  for (const code of ['6131234567800', '6131234567817']) {
    const answered = page.waitForResponse((r) => r.url().includes('hub_import_catalogue'))
    const coded = header + `MIEL1;Miel 500 g;عسل 500 غ;std;non;pot;1;${code};650,00;1\n`
    await input.setInputFiles({ name: 'miel.csv', mimeType: 'text/csv', buffer: Buffer.from(coded) })
    await answered
    await page.waitForFunction(() => !document.querySelector('[data-testid="file-drop"]').classList.contains('busy'))
  }
  assert.equal((await result.textContent()).replace(/\s+/g, ' ').trim(), 'Catalogue importé : 0 créés, 1 mis à jour, 0 inchangés')
  assert.equal(
    (await page.locator('[data-testid="import-replaced"]').textContent()).trim(),
    'Codes-barres remplacés par ceux du fichier (les étiquettes qui les portent ne se scannent plus) : 6131234567800 (Ligne 2)',
  )
  assert.deepEqual(problems, [])
  await page.close()
})

// A long refusal lists its first 20 lines and counts the others, in each
// language, inside the page at 1366 × 768.
test('a long catalogue refusal: its first lines and their count', async () => {
  const header = 'reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n'
  const rows = Array.from({ length: 25 }, (_, i) => `M${i};Miel ${i};عسل ${i};std;non;pot;1;;douze;1`).join('\n')
  const words = {
    fr: ['Ligne 2 · prix : montant illisible', '… et 5 autres (25 en tout)'],
    ar: ['السطر 2 · prix : مبلغ غير مقروء', '… و5 أخرى (25 في المجموع)'],
    en: ['Line 2 · prix : unreadable amount', '… and 5 more (25 in all)'],
  }
  for (const lang of ['fr', 'ar', 'en']) {
    const { page, problems } = await openScreen(door, { screen: 'stock', lang })
    await page.setViewportSize({ width: 1366, height: 768 })
    await page.waitForSelector('[data-testid="stock-table"] tbody tr', { timeout: 120_000 })
    const result = page.getByTestId('import-result')
    await page.locator('[data-testid="file-drop"] input[type="file"]').setInputFiles({ name: 'miel.csv', mimeType: 'text/csv', buffer: Buffer.from(header + rows + '\n') })
    await page.getByTestId('import-more').waitFor({ timeout: 120_000 })
    assert.equal(await result.locator('li').count(), 20)
    assert.equal(await result.locator('li').first().textContent(), words[lang][0])
    assert.equal((await page.getByTestId('import-more').textContent()).trim(), words[lang][1])
    for (const box of await result.locator('li, p').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()))) {
      assert.ok(box.left >= 0 && box.right <= 1366, `${lang}: a line of the refusal leaves the page`)
    }
    await shot(page, `stock-import-long-${lang}.png`)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

// Files as Excel saves them (its "CSV UTF-8": a BOM, CRLF), each refused for
// what is wrong with it, in the page's words, with the help that would have
// avoided it shown beside the zone; nothing of them reaches the books.
test('the import help, and the problems of spreadsheet files, in French, Arabic and English', async () => {
  const header = '\ufeffreference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de'
  const rows = [
    'EAU15;Eau minérale 1,5 L;مياه معدنية 1,5 ل;std;non;piece;1;6,13123E+12;45,00;1',
    'SUC1;Sucre 1 kg;سكر 1 كغ;19;non;piece;1;;110,00;1',
    'HUI5;Huile de table 5 L;زيت المائدة 5 ل;std;non;Pièce;1;;1 200,00;1',
  ]
  const wrongRows = [header, ...rows, ';;;;;;;;;', ''].join('\r\n')
  const extraColumn = [header + ';Catégorie', 'EAU15;Eau minérale 1,5 L;مياه معدنية 1,5 ل;std;non;piece;1;;45,00;1;Boissons', ''].join('\r\n')
  const words = {
    fr: {
      row: 'Ligne',
      help: 'la classe de TVA des livres, pas un taux : std dans les données de démonstration',
      problems: [
        'Ligne 2 · code_barre : code changé en nombre par Excel (6,13E+12) : formatez cette colonne en Texte et saisissez à nouveau les codes',
        'Ligne 3 · tva : classe de TVA inconnue de ces livres (pas un taux) ; classes possibles : std',
        'Ligne 4 · niveau : code de niveau invalide : lettres A–Z ou a–z sans accent, chiffres 0–9, « - » ou « _ », sans espace, 24 au plus',
      ],
      column: 'Ligne 1 · Catégorie : colonne inconnue : renommez-la comme dans le modèle, ou supprimez-la',
    },
    ar: {
      help: 'فئة الرسم على القيمة المضافة في الدفاتر، لا نسبته: std في البيانات التجريبية',
      problems: [
        'السطر 2 · code_barre : حوّل Excel الرمز إلى عدد (6,13E+12): اجعل تنسيق هذا العمود «نص» وأعد كتابة الرموز',
        'السطر 3 · tva : فئة رسم لا تعرفها هذه الدفاتر (وليست نسبة)؛ الفئات الممكنة: std',
        'السطر 4 · niveau : رمز مستوى غير صالح: حروف A–Z أو a–z دون نبرات، أرقام 0–9، «-» أو «_»، دون فراغ، 24 على الأكثر',
      ],
      column: 'السطر 1 · Catégorie : عمود غير معروف: سمّه كما في النموذج أو احذفه',
    },
    en: {
      help: 'the books’ VAT class, not a rate: std in the demonstration data',
      problems: [
        'Line 2 · code_barre : code turned into a number by Excel (6.13E+12): format this column as Text and type the codes again',
        'Line 3 · tva : VAT class these books do not know (not a rate); classes: std',
        'Line 4 · niveau : invalid level code: letters A–Z or a–z without accents, digits 0–9, "-" or "_", no spaces, 24 at most',
      ],
      column: 'Line 1 · Catégorie : unknown column: rename it as in the template, or delete it',
    },
  }
  const catalogue = async (page) => JSON.stringify((await call(page, 'hub_catalogue')).ok.items)
  for (const lang of ['fr', 'ar', 'en']) {
    const { page, problems } = await openScreen(door, { screen: 'stock', lang })
    await page.setViewportSize({ width: 1366, height: 768 })
    await page.waitForSelector('[data-testid="stock-table"] tbody tr')
    const before = await catalogue(page)

    // Every column that needs a word has its note, inside the zone.
    const help = page.getByTestId('import-help')
    assert.deepEqual(await help.locator('dt').allTextContents(),
      ['reference', 'nom_ar', 'tva', 'decimal', 'niveau', 'contenance', 'code_barre', 'a_partir_de'])
    assert.equal(await help.locator('dt:has-text("tva") + dd').textContent(), words[lang].help)
    const zone = await page.getByTestId('file-drop').boundingBox()
    for (const box of await help.locator('dt, dd').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()))) {
      assert.ok(box.left >= zone.x && box.right <= zone.x + zone.width, `${lang}: a note leaves the zone`)
    }
    // Arabic reads from the right: each column's name stands right of its note.
    const [dt, dd] = await Promise.all([help.locator('dt').first().boundingBox(), help.locator('dd').first().boundingBox()])
    assert.ok(lang === 'ar' ? dt.x > dd.x : dt.x < dd.x, `${lang}: the column's name and its note`)

    const input = page.locator('[data-testid="file-drop"] input[type="file"]')
    const result = page.getByTestId('import-result')
    await input.setInputFiles({ name: 'catalogue.csv', mimeType: 'text/csv', buffer: Buffer.from(wrongRows) })
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="import-result"] li').length === 3)
    assert.deepEqual(await result.locator('li').allTextContents(), words[lang].problems)
    await shot(page, `stock-import-problems-${lang}.png`)
    const answered = page.waitForResponse((r) => r.url().includes('hub_import_catalogue'))
    await input.setInputFiles({ name: 'catalogue.csv', mimeType: 'text/csv', buffer: Buffer.from(extraColumn) })
    await answered
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="import-result"] li').length === 1)
    assert.deepEqual(await result.locator('li').allTextContents(), [words[lang].column])
    assert.equal(await catalogue(page), before)
    assert.deepEqual(problems, [])
    await page.close()
  }
})

test('the lots of a receipt: split into two lots; more than received is refused', async () => {
  const { page, problems } = await openScreen(door, { screen: 'stock' })
  // A supplier's invoice gives the couscous a receipt to split.
  const s = async (n, a) => (await call(page, n, a)).ok
  const supplier = (await s('hub_partners', { kind: 'supplier' }))[0]
  const couscous = (await s('hub_catalogue')).items.find((i) => i.name_fr === 'Couscous moyen 1 kg')
  const posted = await call(page, 'hub_post_purchase', {
    form: {
      command: await s('new_command_id'),
      supplier: supplier.id,
      number: 'FA-LOTS-1',
      date: new Date().toISOString().slice(0, 10),
      total: '12000.00',
      lines: [{ product: couscous.id, level: 'paquet', count: '120', price: '100.00' }],
    },
  })
  assert.ok(posted.ok, JSON.stringify(posted.err))

  await page.reload()
  await page.click('nav.menu [data-screen="stock"]')
  await rowOf(page, 'Couscous moyen 1 kg').locator('[data-testid="lots-open"]').click()
  const dialog = page.locator('[data-testid="lots-dialog"]')
  const receipt = dialog.locator('[data-testid="lots-receipt"]', { hasText: 'FA-LOTS-1' })
  await receipt.waitFor()
  await receipt.locator('button').click()
  const editor = dialog.locator('[data-testid="lots-editor"]')
  assert.equal(await editor.locator('[data-testid="lot-qty"]').inputValue(), '120')
  await editor.locator('[data-testid="lot-code"]').fill('L-A')
  await editor.locator('[data-testid="lot-expiry"]').fill('2027-03-31')
  await editor.locator('[data-testid="lot-qty"]').fill('100')
  await editor.locator('button', { hasText: 'Ajouter un lot' }).click()
  await editor.locator('[data-testid="lot-code"]').nth(1).fill('L-B')
  await editor.locator('[data-testid="lot-qty"]').nth(1).fill('200')
  await editor.locator('[data-testid="lots-save"]').click()
  // More than was received: refused with its text, the editor stays.
  await dialog.locator('[data-testid="lots-error"]').waitFor()
  assert.equal(await dialog.locator('[data-testid="lots-error"]').textContent(), 'Plus que ce qui a été reçu, ou quantité illisible')
  await editor.locator('[data-testid="lot-qty"]').nth(1).fill('20')
  await editor.locator('[data-testid="lots-save"]').click()
  await dialog.locator('[role="status"]').waitFor()
  assert.equal(await editor.count(), 0)
  assert.equal(await dialog.locator('[role="status"]').textContent(), 'Lots enregistrés.')
  await page.waitForFunction(() => /L-A, L-B/.test(document.querySelector('[data-testid="lots-dialog"]')?.textContent ?? ''))
  const lots = (await call(page, 'hub_product_lots', { product: couscous.id })).ok
  assert.deepEqual(lots.receipts.find((r) => r.number?.endsWith('FA-LOTS-1')).lots, [
    { code: 'L-A', expiry: '2027-03-31', qty: '100' },
    { code: 'L-B', expiry: null, qty: '20' },
  ])
  // A stock without lot shows as such, with no expiry.
  const plain = dialog.locator('[data-testid="lots-balances"] tbody tr', { hasText: 'Sans lot' })
  assert.equal(await plain.locator('td').nth(1).textContent(), '—')
  await shot(page, 'stock-lots-fr.png')
  assert.deepEqual(problems, [])
  await page.close()
})

test('Arabic and English: the table mirrors and speaks the language; the grid view is remembered', async () => {
  for (const [lang, heading, column, dir] of [
    ['ar', 'حالة المخزون', 'السلعة', 'rtl'],
    ['en', 'Stock status', 'Item', 'ltr'],
  ]) {
    const { page, problems } = await openScreen(door, { lang, screen: 'stock' })
    await page.waitForSelector('[data-testid="stock-table"] tbody tr')
    assert.equal(await page.evaluate(() => document.documentElement.dir), dir)
    assert.equal(await page.locator('h1').textContent(), heading)
    assert.equal(await page.locator('[data-testid="stock-table"] th').first().textContent(), column)
    await shot(page, `stock-${lang}.png`)
    await page.click('[data-testid="view-grid"]')
    await page.waitForSelector('[data-testid="stock-grid"] .card')
    await shot(page, `stock-grid-${lang}.png`)
    await page.click('[data-testid="view-table"]')
    assert.deepEqual(problems, [])
    await page.close()
  }
  // The grid is remembered; a stored view that is neither is ignored.
  const { page } = await openScreen(door, { screen: 'stock' })
  for (const [stored, shown] of [['"grid"', 'stock-grid'], ['"tiles"', 'stock-table']]) {
    await page.evaluate((v) => localStorage.setItem('korva-pref-stock.view', v), stored)
    await page.reload()
    await page.click('nav.menu [data-screen="stock"]')
    await page.waitForSelector(`[data-testid="${shown}"]`)
  }
  await page.close()
})
