// The counter as a scanner feeds it, in Chromium through the second door, on
// a 20,000-product catalogue: from the scanner's Enter to the ticket's line
// painted, on a 200-line ticket (target: 95th percentile <= 30 ms) and, in
// the same run as its reference, on a one-line ticket. Two measures: Event
// Timing (the Enter key's input to the next paint; the browser reports only
// events of 16 ms or more, the others count as 16) and the ticket's change
// seen to the frame after it. Then, in a trace of scans of their own (the
// trace slows what it watches), the frames painted a scan: a scan's digits
// ought to paint none of their own, its line one. Also reports how long the
// counter takes to open on that catalogue, and the load average.
// Usage: KORVANE_SERVE=<build>/shell/korvane-serve node bench/counter_scan_bench.mjs
import { loadavg } from 'node:os'

import { call, coreModule, openScreen, startDemoDoor } from '../ui/tests/browser/demo-door.mjs'

const PRODUCTS = 20_000
const LINES = 200
const SAMPLES = 100
const REFERENCE_SAMPLES = 40
const TRACED_SAMPLES = 20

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

  console.log(`load average: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`)
  const scanField = page.getByTestId('scan')
  await scanField.focus()
  await page.evaluate(() => {
    window.__samples = new Map() // an Enter's number -> its change to frame, once measured
    window.__enters = new Map() // an Enter's time stamp -> its event timing, once known
    window.__entered = 0 // Enters seen
    let start = 0
    document.addEventListener(
      'keydown',
      (e) => {
        if (e.key !== 'Enter') return
        start = performance.now()
        window.__entered++
        window.__enters.set(e.timeStamp, 16)
      },
      true,
    )
    window.__timing = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'keydown' && window.__enters.has(e.startTime)) window.__enters.set(e.startTime, e.duration)
    })
    window.__timing.observe({ type: 'event', durationThreshold: 16 })
    new MutationObserver(() => {
      if (!start) return
      const t0 = start
      const enter = window.__entered
      start = 0
      // Measured once the frame holding the change has been produced; kept
      // under its Enter, so that a sample of an earlier scan landing late is
      // never counted as the next one's.
      requestAnimationFrame(() => setTimeout(() => window.__samples.set(enter, performance.now() - t0)))
    }).observe(document.querySelector('[data-testid="ticket"]'), { subtree: true, childList: true, characterData: true, attributes: true })
  })

  // Scans `count` codes and reports both measures under `label`.
  async function measure(label, count, codeOf) {
    const first = await page.evaluate(() => {
      window.__enters.clear()
      return window.__entered + 1 // this measure's first Enter
    })
    for (let i = 0; i < count; i++) {
      await page.keyboard.type(codeOf(i), { delay: 8 })
      await page.keyboard.press('Enter')
      await page.waitForFunction((n) => window.__samples.has(n), first + i)
    }
    const { samples, timing } = await page.evaluate(
      (first) =>
        new Promise((done) =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              for (const e of window.__timing.takeRecords())
                if (e.name === 'keydown' && window.__enters.has(e.startTime)) window.__enters.set(e.startTime, e.duration)
              done({ samples: [...window.__samples].filter(([enter]) => enter >= first).map(([, ms]) => ms), timing: [...window.__enters.values()] })
            }),
          ),
        ),
      first,
    )
    const over = timing.filter((d) => d > 16).length
    console.log(
      `${label}: Event Timing p50 ${percentile(timing, 50)} ms, p95 ${percentile(timing, 95)} ms, max ${Math.max(...timing)} ms ` +
        `(${over} of ${timing.length} over 16 ms); change to frame p50 ${percentile(samples, 50).toFixed(1)} ms, ` +
        `p95 ${percentile(samples, 95).toFixed(1)} ms`,
    )
  }

  // The reference: the same scans on a ticket of one line.
  await measure('scan to line painted, 1-line ticket (reference)', REFERENCE_SAMPLES, () => code(0))
  for (let i = 1; i < LINES; i++) {
    await page.keyboard.type(code(i))
    await page.keyboard.press('Enter')
  }
  // The ticket draws only the lines in view: its row count says how many it holds.
  await page.waitForFunction((n) => document.querySelector('[data-testid="ticket"] table')?.getAttribute('aria-rowcount') === String(n + 1), LINES)
  await measure(`scan to line painted, ${LINES}-line ticket`, SAMPLES, (i) => code((i * 37) % LINES))

  // Frames painted: the renderer's main-thread frames that painted something.
  const cdp = await page.context().newCDPSession(page)
  const events = []
  cdp.on('Tracing.dataCollected', (d) => events.push(...d.value))
  const traced = new Promise((done) => cdp.once('Tracing.tracingComplete', done))
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline.frame'] },
    transferMode: 'ReportEvents',
  })
  const first = await page.evaluate(() => window.__entered + 1)
  for (let i = 0; i < TRACED_SAMPLES; i++) {
    await page.keyboard.type(code((i * 41) % LINES), { delay: 8 })
    await page.keyboard.press('Enter')
    await page.waitForFunction((n) => window.__samples.has(n), first + i)
  }
  await cdp.send('Tracing.end')
  await traced
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`))
  let painted = 0
  const open = new Map() // a main thread -> whether its current frame painted
  for (const e of events.filter((e) => main.has(`${e.pid}:${e.tid}`)).sort((a, b) => a.ts - b.ts)) {
    const thread = `${e.pid}:${e.tid}`
    if (e.name === 'BeginMainThreadFrame') open.set(thread, false)
    else if (e.name === 'Paint' && open.get(thread) === false) {
      open.set(thread, true)
      painted++
    }
  }
  console.log(`frames painted a scan, ${LINES}-line ticket: ${(painted / TRACED_SAMPLES).toFixed(1)} (${painted} over ${TRACED_SAMPLES} traced scans of 12 digits and Enter)`)
  console.log(`load average: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`)
} finally {
  await door.stop()
}
