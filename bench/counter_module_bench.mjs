// The counter module's speed under Node, on the same work as
// counter_bench.cpp. Targets: apply <= 0.5 ms, CounterSession <= 150 ms,
// checkPhoto <= 250 ms; the page's part of opening the counter <= 250 ms at
// 20,000 products and <= 1,100 ms at 100,000.
// Usage: node --no-experimental-fetch bench/counter_module_bench.mjs <build>/tests/domain/counter-node.cjs
import { createRequire } from 'node:module'
import { resolve } from 'node:path'
import { performance } from 'node:perf_hooks'

const createCounterModule = createRequire(import.meta.url)(resolve(process.argv[2]))
const m = await createCounterModule()

const id = (i) => '0190b000-0000-7000-8000-' + i.toString(16).padStart(12, '0')
// A snapshot of `count` products with two levels, two barcodes and two price breaks per level.
function snapshotOf(count) {
  const prices = []
  const products = []
  const onHand = []
  for (let i = 0; i < count; i++) {
    for (const level of ['piece', 'carton']) {
      prices.push({ product: id(i), level, breaks: [{ min: '1', unit: '120.50' }, { min: '10', unit: '115.00' }] })
    }
    products.push({
      id: id(i),
      name: `Produit de démonstration numéro ${i} — conditionnement standard`,
      packaging: { levels: [{ code: 'piece', per: '1' }, { code: 'carton', per: '24' }], decimal: false },
      vat: 'N',
      barcodes: [[`61300000${100000 + i}`, 'piece'], [`61399999${100000 + i}`, 'carton']],
    })
    onHand.push([id(i), '100000'])
  }
  return JSON.stringify({
    pack: { country: 'DZ', version: 1, currency: { code: 'DZD', exponent: 2 }, vat: [{ code: 'N', bps: 1900 }, { code: 'R', bps: 900 }],
      tax_basis: 'per_rate_total', tax_rounding: 'half_away_from_zero', line_rounding: 'half_away_from_zero' },
    prices: { id: '0190a000-0000-7000-8000-0000000000f1', version: 1, entries: prices },
    products, on_hand: onHand, policy: 'block',
  })
}

function time(label, runs, fn) {
  fn()
  const t0 = performance.now()
  for (let i = 0; i < runs; i++) fn(i)
  const each = (performance.now() - t0) / runs
  console.log(`${label}: ${each < 1 ? (each * 1000).toFixed(0) + ' us' : each.toFixed(1) + ' ms'}`)
}

// The page's part of opening the counter, as the page does it: the reply of
// the door (UTF-8 bytes) or of the window's bridge (text) has the answer cut
// out of its envelope unread, the module reads the answer (the snapshot into
// the session, the other members and the tiles handed back), the page parses
// those two small texts (targets with the hub's part: 20,000 products at most
// 0.5 s, 100,000 at most 2 s).
const OK_PREFIX = '{"ok":true,"value":'
function tilesOf(flat) {
  const tiles = []
  for (let i = 0; i + 4 < flat.length; i += 5) {
    const unit = flat[i + 3]
    tiles.push({ product: flat[i], level: flat[i + 1], barcode: flat[i + 2], unit: typeof unit === 'string' ? unit : undefined, out: flat[i + 4] === 1 })
  }
  return tiles
}
// The session is kept, as the page keeps it: freed after the timing.
function opening(label, answer) {
  const kept = []
  time(label, 3, () => {
    const opened = m.CounterSession.fromAnswer(answer())
    kept.push([opened.session, JSON.parse(opened.others), tilesOf(JSON.parse(opened.tiles))])
  })
  for (const [session] of kept) session.free()
}
for (const count of [20000, 100000]) {
  const answer = JSON.stringify({ snapshot: JSON.parse(snapshotOf(count)), names: {}, version: 1, demo: true })
  const reply = `${OK_PREFIX}${answer}}`
  const bytes = new TextEncoder().encode(reply)
  const size = `${(answer.length / 1e6).toFixed(1)} MB`
  opening(`page: answer of ${count} products to a CounterSession and its tiles (${size}, door's bytes)`, () =>
    bytes.subarray(OK_PREFIX.length, bytes.length - 1))
  opening(`page, window's bridge: the same from the reply's text`, () => reply.slice(OK_PREFIX.length, -1))
}

const snapshot = snapshotOf(5000)
console.log(`snapshot: ${(snapshot.length / 1e6).toFixed(2)} MB`)
time('CounterSession from the snapshot', 3, () => new m.CounterSession(snapshot).free())

const s = new m.CounterSession(snapshot)
for (let i = 0; i < 200; i++) s.apply(JSON.stringify({ add: [id(i * 25), 'piece', '3'] }))
time('apply set_count on 200 lines', 500, (n) => s.apply(JSON.stringify({ set_count: [117, String(1 + (n % 20))] })))

const rgba = new Uint8Array(4000 * 3000 * 4)
for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 2654435761) >>> 24
time('checkPhoto 4000 x 3000', 5, () => m.checkPhoto(4000, 3000, rgba))
