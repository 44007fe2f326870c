// The counter as a scanner feeds it, in Chromium through the second door, on
// a 20,000-product catalogue with a 200-line ticket: from the scanner's Enter
// to the ticket's line drawn (target: 95th percentile <= 30 ms). Also reports
// how long the counter takes to open on that catalogue.
// Usage: KORVANE_SERVE=<build>/shell/korvane-serve node bench/counter_scan_bench.mjs
import { call, coreModule, openScreen, startDemoDoor } from '../ui/tests/browser/demo-door.mjs'

const PRODUCTS = 20_000
const LINES = 200
const SAMPLES = 100

const code = (i) => `2${String(100000000000 + i).slice(1)}`
function catalogue() {
  const rows = ['reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de']
  for (let i = 0; i < PRODUCTS; i++) {
    rows.push(`B${i};Article de banc numéro ${i};صنف رقم ${i};std;non;piece;1;${code(i)};${100 + (i % 900)},00;1`)
  }
  return rows.join('\n') + '\n'
}

const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)]

const door = await startDemoDoor('bench')
try {
  const { page } = await openScreen(door, { role: 'owner' })
  const imported = await call(page, 'hub_import_catalogue', { text: catalogue() })
  if (imported.err) throw new Error(`import refused: ${JSON.stringify(imported.err)}`)

  const opened = performance.now()
  await page.reload()
  await page.waitForFunction((n) => Number(document.querySelector('[data-testid="tiles-fold"] .count')?.textContent) >= n, PRODUCTS, { timeout: 120_000 })
  console.log(`counter open on ${PRODUCTS} products: ${(performance.now() - opened).toFixed(0)} ms (page reload to tiles counted)`)
  // Of which the answer reaching the page (the hub's part and the transfer), the median of three.
  const fetches = await page.evaluate(async (core) => {
    const { invokeText } = await import(core)
    const times = []
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now()
      await invokeText('hub_snapshot', { van: null })
      times.push(performance.now() - t0)
    }
    return times.sort((a, b) => a - b)
  }, coreModule)
  console.log(`  of which hub_snapshot to the page's bytes: ${fetches[1].toFixed(0)} ms`)
  const part = await page.evaluate(() => performance.getEntriesByName('counter catalogue').at(-1)?.duration)
  console.log(`  of which the page's part (answer to session, names and tiles): ${part?.toFixed(0)} ms`)

  const scanField = page.getByTestId('scan')
  await scanField.focus()
  for (let i = 0; i < LINES; i++) {
    await page.keyboard.type(code(i))
    await page.keyboard.press('Enter')
  }
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="line"]').length === n, LINES)

  await page.evaluate(() => {
    window.__samples = []
    let start = 0
    document.addEventListener('keydown', (e) => e.key === 'Enter' && (start = performance.now()), true)
    new MutationObserver(() => {
      if (!start) return
      const t0 = start
      start = 0
      // Measured once the frame holding the change has been produced.
      requestAnimationFrame(() => setTimeout(() => window.__samples.push(performance.now() - t0)))
    }).observe(document.querySelector('[data-testid="ticket"]'), { subtree: true, childList: true, characterData: true, attributes: true })
  })
  for (let i = 0; i < SAMPLES; i++) {
    await page.keyboard.type(code((i * 37) % LINES), { delay: 8 })
    await page.keyboard.press('Enter')
    await page.waitForFunction((n) => window.__samples.length === n, i + 1)
  }
  const samples = await page.evaluate(() => window.__samples)
  console.log(
    `scan to line drawn, ${LINES}-line ticket: p50 ${percentile(samples, 50).toFixed(1)} ms, ` +
      `p95 ${percentile(samples, 95).toFixed(1)} ms, max ${Math.max(...samples).toFixed(1)} ms (${SAMPLES} scans)`,
  )
} finally {
  await door.stop()
}
