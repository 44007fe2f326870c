// Every select of the owner's screens, on demo books at 1366 × 768 in the
// three languages, shows each of its choices whole: the width the select
// takes with only that choice in it (the text, the padding and the arrow, as
// the browser sizes a select by its content) against the width it has.
import assert from 'node:assert/strict'
import path from 'node:path'
import { after, before, test } from 'node:test'

import { artifacts, doorCall, openScreen, startDemoDoor } from './demo-door.mjs'

let door
before(async () => (door = await startDemoDoor('selects')))
after(async () => door?.stop())

// The shown selects of the page, each with the choices it would cut.
function cutChoices(page) {
  return page.evaluate(() => {
    const nameOf = (s) =>
      s.dataset.testid ??
      s.getAttribute('aria-label') ??
      s.closest('label')?.firstChild?.textContent?.trim() ??
      s.closest('table')?.querySelectorAll('th')[s.closest('td')?.cellIndex ?? 0]?.innerText.trim() ??
      '?'
    const measured = []
    const cut = []
    for (const select of document.querySelectorAll('select')) {
      const has = select.getBoundingClientRect().width
      if (has === 0) continue
      measured.push(nameOf(select))
      for (const option of select.options) {
        if (option.text.trim() === '') continue
        const probe = select.cloneNode(false)
        probe.removeAttribute('data-testid')
        probe.append(new Option(option.text))
        probe.style.cssText +=
          ';position:absolute;visibility:hidden;inline-size:auto !important;min-inline-size:0 !important;max-inline-size:none !important'
        select.after(probe)
        const needs = probe.getBoundingClientRect().width
        probe.remove()
        if (needs > has + 0.5) cut.push(`${nameOf(select)}: "${option.text}" needs ${needs.toFixed(1)} px, has ${has.toFixed(1)}`)
      }
    }
    return { measured, cut }
  })
}

// The item whose text is the longest.
const longest = (items, text) => items.reduce((a, b) => (text(b).length > text(a).length ? b : a))
const attached = (page, selector) => page.locator(selector).first().waitFor({ state: 'attached' })

// Screens whose selects are all there once this element is.
const LISTED = [
  ['variants', '[data-testid="variants-model"] option:nth-child(2)'],
  ['expenses', '[data-testid="expense-method"]'],
  ['vat', '[data-testid="vat-month"] option'],
  ['reminders', '[data-testid="remind-language"]'],
  ['staff', '[data-testid="staff-role"] option'],
  ['returnables', '[data-testid="back-customer"] option:nth-child(2)'],
]

for (const lang of ['fr', 'ar', 'en']) {
  test(`every select shows each of its choices whole (${lang})`, async () => {
    const { page, problems } = await openScreen(door, { lang })
    await page.setViewportSize({ width: 1366, height: 768 })
    const catalogue = (await doorCall(door, 'hub_catalogue')).ok.items
    // The product whose packaging reads longest, code and units.
    const levelText = (p) => longest(p.levels.map(([code, per]) => `${code} (${per})`), (t) => t)
    const widest = longest(catalogue, levelText)
    const show = (screen) => page.click(`nav.menu [data-screen="${screen}"]`)
    const seen = new Set()
    const failures = []
    const check = async (where) => {
      const { measured, cut } = await cutChoices(page)
      assert.ok(measured.length > 0, `${where}: selects shown`)
      measured.forEach((m) => seen.add(m))
      failures.push(...cut.map((c) => `${where} · ${c}`))
      await page.screenshot({ path: path.join(artifacts, `selects-${where}-${lang}.png`) })
    }

    await show('counter')
    await attached(page, '[data-testid="customer"] option:nth-child(2)')
    await check('counter')

    await show('history')
    await page.locator('[data-testid="history-row"]').first().locator('button').click()
    await page.click('[data-testid="return-start"]')
    await attached(page, '[data-testid="return-refund"]')
    await check('history')

    await show('purchases')
    await attached(page, '[data-testid="purchase-supplier"] option:nth-child(2)')
    await page.selectOption('[data-testid="purchase-product"]', widest.id)
    await attached(page, `[data-testid="purchase-level"] option[value="${widest.levels[0][0]}"]`)
    await check('purchases')

    await show('warehouses')
    await attached(page, `[data-testid="transfer-add"] option[value="${widest.id}"]`)
    await page.selectOption('[data-testid="transfer-add"]', widest.id)
    await page.locator('[data-testid="transfer-line"] select').waitFor()
    const van = await page.locator('[data-testid="van-pick"] option:not([value=""])').first().getAttribute('value')
    await page.selectOption('[data-testid="van-pick"]', van)
    await page.locator('[data-testid="van-line"] select').first().waitFor()
    await check('warehouses')

    await show('promotions')
    await attached(page, `[data-testid="promo-product"] option[value="${widest.id}"]`)
    await page.selectOption('[data-testid="promo-product"]', widest.id)
    await attached(page, `[data-testid="promo-level"] option[value="${widest.levels[0][0]}"]`)
    await check('promotions')

    for (const [screen, ready] of LISTED) {
      await show(screen)
      await attached(page, ready)
      await check(screen)
    }

    // The product form of the widest product, with a returnable row added.
    await show('stock')
    await page.locator(`tr[data-product="${widest.id}"] [data-testid="product-edit"]`).click()
    const form = page.locator('[data-testid="product-form"]')
    await form.locator('[data-testid="price-unit"]').first().waitFor()
    await form.locator('h3').nth(2).waitFor()
    await form.locator('button.add').last().click()
    await form.locator('table').nth(2).locator('tbody tr select').first().waitFor()
    await form.evaluate((f) => f.scrollIntoView())
    await check('product-form')
    await form.locator('.actions button').nth(1).click()

    await page.click('[data-testid="labels-open"]')
    await page.selectOption('[data-testid="label-product"]', widest.id)
    await attached(page, `[data-testid="label-level"] option[value="${widest.levels[0][0]}"]`)
    await check('labels')
    await page.locator('[data-testid="label-dialog"] .close').click()

    await show('partners')
    await page.locator('[data-testid="partner-account"]').first().click()
    await attached(page, '[data-testid="pay-method"] option')
    await check('partner-account')
    await page.click('[data-testid="account-close"]')
    await page.click('[data-testid="partner-new"]')
    await attached(page, '[data-testid="pf-terms"] option')
    await check('partner-form')

    // Last, the payment dialog of a sale of one carton.
    await show('counter')
    await page.getByTestId('scan').focus()
    await page.keyboard.type(widest.barcode_levels.at(-1)[0], { delay: 8 })
    await page.keyboard.press('Enter')
    await page.getByTestId('line').first().waitFor()
    await page.keyboard.press('F10')
    await attached(page, '[data-testid="pay-card-network"] option')
    await check('payment')

    assert.deepEqual(failures, [])
    for (const s of ['customer', 'pay-card-network', 'return-refund', 'purchase-level', 'transfer-from', 'transfer-to', 'promo-level', 'label-level', 'pf-terms']) {
      assert.ok(seen.has(s), `${s} measured`)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })
}
