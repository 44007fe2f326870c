// The page's part of the window's start, in Chromium through the door: from
// the navigation to the login drawn, and what was loaded by then, against a
// trivial page drawn by the same browser in the same rounds (the reference).
// Cold: the browser's cache emptied first; warm: the next load, which may
// keep the build's content-hashed files. KORVANE_SERVE_BEFORE=<another
// korvane-serve> measures that build too, round by round, for a before/after.
// Usage: KORVANE_SERVE=<build>/shell/korvane-serve node bench/login_load_bench.mjs [ROUNDS]
import { loadavg } from 'node:os'

import { startDemoDoor } from '../ui/tests/browser/demo-door.mjs'

const ROUNDS = Number(process.argv[2] ?? 15)
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

async function door(bin, name) {
  const saved = process.env.KORVANE_SERVE
  process.env.KORVANE_SERVE = bin
  const d = await startDemoDoor(name)
  process.env.KORVANE_SERVE = saved
  const page = await d.browser.newPage()
  await page.setViewportSize({ width: 1366, height: 768 })
  const cdp = await d.browser.newCDPSession(page)
  return { name, d, page, cdp, runs: { cold: [], warm: [], bytes: [], reference: [] } }
}

// Navigation to the frame after `ready()` holds, in the page's own clock.
async function drawn(page, url, ready) {
  await page.goto(url, { waitUntil: 'commit' })
  await page.waitForFunction(ready, null, { timeout: 60_000 })
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(performance.now())))))
}
const loginShown = () => document.querySelector('[data-testid="login"]') !== null
// The bytes of what had arrived when the login was drawn.
const loaded = (page, by) =>
  page.evaluate(
    (by) =>
      performance
        .getEntriesByType('resource')
        .concat(performance.getEntriesByType('navigation'))
        .filter((e) => e.responseEnd <= by)
        .reduce((sum, e) => sum + e.decodedBodySize, 0),
    by,
  )

const doors = [await door(process.env.KORVANE_SERVE, 'now')]
if (process.env.KORVANE_SERVE_BEFORE) doors.unshift(await door(process.env.KORVANE_SERVE_BEFORE, 'before'))
try {
  console.log(`load average: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`)
  for (let round = 0; round < ROUNDS; round++) {
    for (const s of doors) {
      s.runs.reference.push(await drawn(s.page, 'data:text/html,<p>Korvane</p>', () => document.querySelector('p') !== null))
      await s.cdp.send('Network.clearBrowserCache')
      s.runs.cold.push(await drawn(s.page, s.d.address, loginShown))
      s.runs.bytes.push(await loaded(s.page, s.runs.cold.at(-1)))
      if (process.env.KORVANE_BENCH_WATERFALL && round === 0) {
        console.log(s.name, await s.page.evaluate(() => performance.getEntriesByType('resource').map((e) => `${e.name.replace(/.*\//, '')} ${e.startTime.toFixed(0)}-${e.responseEnd.toFixed(0)}`)))
      }
      s.runs.warm.push(await drawn(s.page, s.d.address, loginShown))
    }
  }
  for (const s of doors) {
    const r = s.runs
    const over = (xs) => median(xs.map((x, i) => x - r.reference[i])).toFixed(0)
    console.log(
      `${s.name.padEnd(6)} login drawn: cold ${median(r.cold).toFixed(0)} ms (trivial page + ${over(r.cold)} ms), ` +
        `warm ${median(r.warm).toFixed(0)} ms (+ ${over(r.warm)} ms); trivial page ${median(r.reference).toFixed(0)} ms; ` +
        `loaded by then ${(median(r.bytes) / 1024).toFixed(0)} KB (${ROUNDS} rounds)`,
    )
  }
  console.log(`load average: ${loadavg().map((x) => x.toFixed(1)).join(' ')}`)
} finally {
  for (const s of doors) await s.d.stop()
}
