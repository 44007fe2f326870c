// A few seeds of the counter's random interleavings through the page itself
// (the unit tests run thousands on the counter's machine): scans typed at a
// scanner's pace, F8 and F9, F10 and the cash, Escape, F12, the sheet
// closed, sales' answers held, let go or lost (posted or not), a catalogue
// changed by an import, a reload. Afterwards: what left the depot is what
// the counter sold once, every code scanned is on a ticket, sold, or said, and no
// sale printed twice as its original. A failing seed is named:
// COUNTER_SEEDS=7,8 runs those.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'

import { random } from './counter-support.mjs'
import { call, counterPage, startDemoDoor, typeAt } from './demo-door.mjs'

let door
before(async () => {
  door = await startDemoDoor('counter-seeds')
})
after(async () => {
  await door?.stop()
})

const BOUNDED = { timeout: 120_000 }
// Demo products no other seed sells, each a base unit a scan.
const CODES = ['6139990000011', '6139990000158', '6139990000110', '6139990000127']
const SEEDS = (process.env.COUNTER_SEEDS ?? '1,2,3').split(',').map(Number)
const AT_REST = ['rest', 'refused']

// The page has handled what was given and drawn it.
const settled = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 30))))
const has = async (page, id) => (await page.getByTestId(id).count()) > 0
const message = (page) => page.evaluate(() => document.querySelector('[data-testid="counter-message"]')?.textContent ?? '')

describe('counter-time: seeded interleavings through the page', () => {
  for (const seed of SEEDS) {
    test(`seed ${seed} (COUNTER_SEEDS=${seed})`, async () => {
      const rnd = random(seed)
      const pick = (xs) => xs[Math.floor(rnd() * xs.length)]
      const { page, problems } = await counterPage(door, { role: 'owner' })
      const products = (await call(page, 'hub_catalogue')).ok.items.filter((p) => p.barcode_levels.some(([code]) => CODES.includes(code)))
      const own = (await call(page, 'hub_warehouses')).ok.find((w) => w.counter).id
      const onHand = async () => {
        const rows = (await call(page, 'hub_warehouse_stock')).ok
        let sum = 0
        for (const p of products) sum += Number(rows.find((r) => r.product === p.id)?.by.find(([w]) => w === own)?.[1] ?? 0)
        return sum
      }
      const before = await onHand()
      const prints = []
      await page.exposeFunction('__seedPrint', (text) => prints.push(text))
      await page.addInitScript(() => addEventListener('korvane-print', (e) => window.__seedPrint(e.detail)))
      await page.reload()
      await page.getByTestId('scan').waitFor(BOUNDED)

      // The sales' answers: let through, held until a later step, or lost.
      const held = []
      const fates = random(seed + 7919) // apart from the steps', which the answers' timing must not shift
      await page.route('**/ipc/hub_validate_sale', async (route) => {
        const fate = fates()
        if (fate < 0.2) await new Promise((go) => held.push(go))
        if (fate > 0.85) {
          await route.fetch().catch(() => undefined) // posted, its answer lost
          return route.abort('failed').catch(() => undefined)
        }
        if (fate > 0.78) return route.abort('failed').catch(() => undefined) // lost before the books
        await route.continue().catch(() => undefined)
      })
      const steps = []
      let scanned = 0
      let said = 0
      let imports = 0
      // The codes said not taken since the last look: done once the counter
      // could take them and refused then, or typed into the payment dialog
      // as it opened, which refuses a scanner's burst with a line.
      let lastSaid = ''
      let lastRefused = ''
      const saidSince = async (p) => {
        const [now, refused] = await p.evaluate(() => [
          document.querySelector('[data-testid="counter-message"]')?.textContent ?? '',
          document.querySelector('[data-testid="pay-scan-refused"]')?.textContent ?? '',
        ])
        let n = now !== lastSaid ? [...now.matchAll(/\d{13}(?= lu pendant)/g)].length : 0
        if (refused !== '' && refused !== lastRefused) n++
        lastSaid = now
        lastRefused = refused
        return n
      }
      for (let i = 0; i < 40; i++) {
        const r = rnd()
        const phase = await page.getByTestId('counter').getAttribute('data-phase')
        const paying = await has(page, 'payment')
        const sheet = await has(page, 'receipt')
        const pending = /F10/.test(await message(page))
        if (paying) {
          if (r < 0.8) {
            steps.push('pay')
            await page.getByTestId('pay-cash').fill('100000')
            await page.getByTestId('pay-change').waitFor(BOUNDED)
            await page.keyboard.press('F10')
          } else {
            steps.push('Escape')
            await page.keyboard.press('Escape')
          }
        } else if (sheet && r < 0.3) {
          steps.push('close the sheet')
          await page.getByTestId('receipt-close').click()
        } else if (r < 0.45 && !pending && phase !== 'paying') {
          // (A scan as the payment opens goes into its dialog, which refuses it with a line.)
          const code = pick(CODES)
          steps.push(`scan ${code}`)
          if (!sheet) await page.getByTestId('scan').focus()
          await typeAt(page, `${code}\n`, 8)
          await settled(page)
          // Refused while a sale waits to be sent again: said so, not on a ticket.
          if (!/verrouillé/.test(await message(page))) scanned++
        } else if (r < 0.55) {
          const key = pick(['F8', 'F9'])
          steps.push(key)
          await page.keyboard.press(key)
        } else if (r < 0.7) {
          steps.push('F10')
          await page.keyboard.press('F10')
        } else if (r < 0.75) {
          steps.push('F12')
          await page.keyboard.press('F12')
        } else if (r < 0.88 && held.length > 0) {
          steps.push('an answer let go')
          held.shift()()
        } else if (r < 0.93) {
          steps.push('the catalogue changed')
          const csv = 'reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n' +
            `SEED${seed}-${++imports};Article ${seed}-${imports};صنف;std;non;piece;1;;10,00;1\n`
          await call(page, 'hub_import_catalogue', { text: csv })
        } else {
          steps.push('reload')
          for (const go of held.splice(0)) go()
          await page.reload()
          await page.getByTestId('scan').waitFor(BOUNDED)
        }
        await settled(page)
        said += await saidSince(page)
        if (process.env.COUNTER_TRACE) {
          const state = await page.evaluate(() => ({
            phase: document.querySelector('[data-testid="counter"]')?.dataset.phase,
            lines: [...document.querySelectorAll('[data-testid="qty"]')].map((b) => b.value).join('+'),
            held: document.querySelectorAll('[data-testid^="held-"]').length,
            said: document.querySelector('[data-testid="counter-message"]')?.textContent ?? '',
            waiting: document.querySelectorAll('[data-testid="waiting-code"]').length,
          }))
          console.log(`${steps.at(-1)} -> ${JSON.stringify(state)} scanned=${scanned}`)
        }
      }
      // Everything answered: held answers let go, payments taken, sales pending sent again.
      const where = () => `seed ${seed}; steps: ${steps.join(', ')}`
      await page.unroute('**/ipc/hub_validate_sale')
      for (const go of held.splice(0)) go()
      for (let i = 0; i < 30; i++) {
        await settled(page)
        said += await saidSince(page)
        if (process.env.COUNTER_TRACE) console.log(`drain ${i}: ${await page.getByTestId('counter').getAttribute('data-phase')} ${await message(page)} lines=${await page.evaluate(() => [...document.querySelectorAll('[data-testid="qty"]')].map((b) => b.value).join('+'))} waiting=${await page.getByTestId('waiting-code').count()}`)
        if (await has(page, 'payment')) {
          await page.getByTestId('pay-cash').fill('100000')
          await page.getByTestId('pay-change').waitFor(BOUNDED)
          await page.keyboard.press('F10')
        } else if (await has(page, 'receipt')) await page.getByTestId('receipt-close').click()
        else if (/F10/.test(await message(page))) await page.keyboard.press('F10')
        else if (AT_REST.includes(await page.getByTestId('counter').getAttribute('data-phase')) && (await page.getByTestId('waiting-code').count()) === 0) break
      }
      assert.ok(AT_REST.includes(await page.getByTestId('counter').getAttribute('data-phase')), where())
      // Every code scanned is on a ticket or left the depot, once.
      const kept = await page.evaluate(() => Object.entries(sessionStorage).filter(([k]) => k.startsWith('korva-counter:')).map(([, v]) => JSON.parse(v))[0])
      let onTickets = 0
      for (const ticket of [kept.cart, ...kept.held]) for (const [, , count] of ticket.lines) onTickets += Number(count)
      const sold = before - (await onHand())
      assert.equal(sold + onTickets + said, scanned, `${sold} sold, ${onTickets} on the tickets and ${said} said for ${scanned} scanned; ${where()}`)
      // No sale printed twice as its original.
      const originals = new Map()
      for (const text of prints) {
        if (/DUPLICATA/.test(text)) continue
        const number = text.match(/\S+-\d{4}-\d{6}/)?.[0]
        if (number) originals.set(number, (originals.get(number) ?? 0) + 1)
      }
      for (const [number, n] of originals) assert.equal(n, 1, `${number} printed ${n} times as its original; ${where()}`)
      assert.deepEqual(problems.filter((p) => !/Failed to load resource|ERR_|net::/.test(p)), [], where())
      await page.close()
    })
  }
})

