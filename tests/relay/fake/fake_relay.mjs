// The relay stand-in for node tests (the browser tests): starts the
// `fake-relay` program on 127.0.0.1 and steers it through its control paths.
// KORVANE_FAKE_RELAY names the program (make test-browser sets it).
import { spawn } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'

export const TOKEN = 'test-device-token'

export async function startFakeRelay(bin = process.env.KORVANE_FAKE_RELAY) {
  if (!bin) throw new Error('KORVANE_FAKE_RELAY must name the fake-relay program')
  const child = spawn(bin, ['--token', TOKEN], { stdio: ['ignore', 'pipe', 'inherit'] })
  const address = await new Promise((resolve, reject) => {
    let out = ''
    child.stdout.on('data', (d) => {
      out += d
      if (out.includes('\n')) resolve(out.split('\n')[0].trim())
    })
    child.on('exit', (code) => reject(new Error(`fake-relay ended with ${code}`)))
  })
  const control = async (method, what, body, headers = { 'Content-Type': 'application/json' }) => {
    const r = await fetch(`${address}/_fake/${what}`, {
      method,
      headers,
      body: body === undefined ? undefined : typeof body === 'string' || body instanceof Uint8Array ? body : JSON.stringify(body),
    })
    if (!r.ok) throw new Error(`fake-relay ${method} ${what}: ${r.status}`)
    return r.json()
  }
  return {
    address,
    token: TOKEN,
    // Replaces the lists named (phones, accountants, retailers, orders,
    // collections, captures, points, page_size); the others stay.
    seed: (lists) => control('POST', 'state', lists),
    state: () => control('GET', 'state'),
    reset: () => control('POST', 'reset'),
    // {match, method, times, delay_ms, status, body, headers, drop, redirect, oversize, cut}
    addSwitch: (s) => control('POST', 'switch', s),
    clearSwitches: () => control('DELETE', 'switch'),
    setPhoto: (id, type, bytes) => control('POST', `photo/${id}`, bytes, { 'Content-Type': type }),
    requests: () => control('GET', 'requests'),
    clearRequests: () => control('DELETE', 'requests'),
    stop: () => child.kill('SIGTERM'),
  }
}

// Writes the settings file a first start would write, naming the relay, into
// the data folder of XDG_DATA_HOME `dataHome`; start korvane-serve after it.
export function writeHubConfig(dataHome, relay) {
  const folder = path.join(dataHome, 'dz.korva.desktop')
  mkdirSync(folder, { recursive: true, mode: 0o700 })
  const config = {
    demo: true,
    site: 'DEMO1',
    warehouse: '0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b',
    currency: 'DZD',
    exponent: 2,
    number_format: {
      version: 1,
      template: '{prefix}-{site}-{year}-{seq}',
      width: 6,
      reset_yearly: true,
      prefixes: [['invoice', 'DFA'], ['sale', 'DFA'], ['credit_note', 'DAV'], ['proforma', 'DPF'],
        ['delivery_note', 'DBL'], ['order', 'DBC']],
    },
    cloud_url: relay.address,
    device_token: relay.token,
    drawer: 'COMPTOIR-1',
  }
  writeFileSync(path.join(folder, 'hub-config.json'), JSON.stringify(config, null, 2))
}
