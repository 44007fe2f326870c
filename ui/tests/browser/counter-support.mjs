// What the counter's browser tests share: an answer of the door held back
// to order events, a van loaded from the counter's depot, and the seeded
// generator their random runs use (the unit tests' too).
import assert from 'node:assert/strict'

import { doorCall, loginAs } from './demo-door.mjs'

export { random } from '../seeded.mjs'

// The door's answer to the first call of `name` from the page held until
// released; later calls go through.
export async function holdFirst(page, name) {
  let asked
  const seen = new Promise((done) => (asked = done))
  let release
  const released = new Promise((done) => (release = done))
  let first = true
  await page.route(`**/ipc/${name}`, async (route) => {
    const held = first
    first = false
    if (held) {
      asked()
      await released
    }
    await route.continue().catch(() => undefined) // the page that asked may be gone
  })
  return { seen, release }
}

// The demo van, `count` bottles of the product of `barcode` moved into it
// from the counter's depot by the owner.
export async function loadVan(door, barcode, count) {
  await loginAs(door, 'owner')
  const [van] = (await doorCall(door, 'hub_counter_vans')).ok
  const own = (await doorCall(door, 'hub_warehouses')).ok.find((w) => w.counter)
  const product = (await doorCall(door, 'hub_catalogue')).ok.items.find((p) => p.barcode_levels.some(([code]) => code === barcode))
  const moved = await doorCall(door, 'hub_transfer', {
    form: { command: (await doorCall(door, 'new_command_id')).ok, from: own.id, to: van.id, lines: [{ product: product.id, level: 'bottle', count: String(count) }], note: '' },
  })
  assert.ok('ok' in moved, JSON.stringify(moved))
  return { van, own, product }
}
