// A customer's online ordering from the partners screen, against the fake
// relay: the customer's access in force is listed and revoked at the relay,
// an invitation is asked and its code sent by the messaging link (answered
// here, the link would leave the machine), and a refusal of the relay is
// shown with its text.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'

import { startFakeRelay } from '../../../tests/relay/fake/fake_relay.mjs'
import { loginAs, must, openPage, openScreen, shot, startDoor } from './field-support.mjs'
import { until } from './patience.mjs'

let relay, door
before(async () => {
  relay = await startFakeRelay()
  door = await startDoor({ relay, rebuild: true })
})
after(async () => {
  await door?.stop()
  relay?.stop()
})

const ID = (n) => `01890a5d-ac96-774b-bcce-${String(n).padStart(12, '0')}`

test('a customer access is listed and revoked, an invitation asked and sent', async () => {
  const { page, problems } = await openPage(door)
  await loginAs(page, 'manager', '4609')
  const customers = await must(page, 'hub_partners', { kind: 'customer' })
  const c = customers.find((p) => p.phone)
  const other = customers.find((p) => p.id !== c.id)
  await relay.seed({
    retailers: [
      { id: ID(1), customer_id: c.id, customer: c.name, revoked: false, created_at: '2026-11-02T10:00:00Z' },
      { id: ID(2), customer_id: c.id, customer: c.name, revoked: true, created_at: '2026-10-01T10:00:00Z' },
      { id: ID(3), customer_id: other.id, customer: other.name, revoked: false, created_at: '2026-11-05T10:00:00Z' },
    ],
  })
  const sent = []
  await page.route('**/ipc/hub_whatsapp', async (route) => {
    sent.push(JSON.parse(route.request().postData()))
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"value":null}' })
  })
  await openScreen(page, 'partners')
  await page.locator(`tr[data-partner="${c.id}"] [data-testid="partner-account"]`).click()
  const online = page.locator('[data-testid="online-ordering"]')
  await online.locator('[data-testid="online-access"]').waitFor()
  assert.equal(await online.locator('h3').textContent(), 'Commandes en ligne')
  assert.deepEqual(await online.locator('[data-testid="online-access"] > span').allTextContents(), ['Accès en cours · depuis le 02/11/2026'])

  await online.locator('[data-testid="online-revoke"]').click()
  await online.locator('[data-testid="online-access"]').waitFor({ state: 'detached' })
  const revoked = (await relay.state()).retailers.find((r) => r.id === ID(1))
  assert.equal(revoked.revoked, true)

  // The relay refuses once: its text; the next ask gets a code.
  await relay.addSwitch({ match: '/v1/retailer-invites', method: 'POST', times: 1, status: 401, body: '{"error":"unauthorized"}' })
  await online.locator('[data-testid="online-invite"]').click()
  await online.locator('[role="alert"]').waitFor()
  assert.equal(await online.locator('[role="alert"]').textContent(), 'Ce poste n’est plus reconnu par le cloud')
  await online.locator('[data-testid="online-invite"]').click()
  await online.locator('[data-testid="online-code"]').waitFor()
  const code = await online.locator('[data-testid="online-code"] strong').textContent()
  assert.match(code, /^SHOP-\d{4}$/)
  assert.equal(await online.locator('[data-testid="online-code"]').textContent(), `Code (valable 7 jours, une seule fois) : ${code}`)
  assert.equal(await online.locator('[role="alert"]').count(), 0)
  const invite = (await relay.state()).invites.find((i) => i.code === code)
  assert.equal(invite.customer_id, c.id)

  await online.locator('[data-testid="online-send"]').click()
  await until(() => sent.length > 0, 'the invitation sent')
  assert.deepEqual(sent, [
    { phone: c.phone, text: `Bonjour ${c.name}, vous pouvez désormais commander chez nous depuis votre téléphone : ${relay.address}/commande/?code=${code} (code ${code}).` },
  ])
  await shot(page, 'partners-online-fr')
  assert.deepEqual(problems, [])
  await page.close()
})
