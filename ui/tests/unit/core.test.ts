import { describe, expect, it, vi } from 'vitest'
import { makeInvoke, makeInvokeText, TOKEN_HEADER, type Host } from '../../src/core'
import { CONNECTION_LOST } from '../../src/hub/call'

// The shell's bridge: answers the envelope the window's handler sends back.
function bridgeHost(reply: (message: { cmd: string; args: unknown }) => unknown): { host: Host; sent: string[] } {
  const sent: string[] = []
  const host: Host = {
    webkit: {
      messageHandlers: {
        korvane: {
          postMessage: async (m: string) => {
            sent.push(m)
            return reply(JSON.parse(m))
          },
        },
      },
    },
    fetch: vi.fn(),
  }
  return { host, sent }
}

function doorHost(hash: string, respond: (url: string, init: RequestInit) => Response) {
  const calls: { url: string; init: RequestInit }[] = []
  const store = new Map<string, string>()
  const host: Host = {
    location: { hash },
    sessionStorage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) },
    fetch: (async (url: string, init: RequestInit) => {
      calls.push({ url, init })
      return respond(url, init)
    }) as typeof fetch,
  }
  return { host, calls, store }
}

describe('invoke through the window bridge', () => {
  it('sends name and arguments, resolves with the JSON answer', async () => {
    const { host, sent } = bridgeHost(() => JSON.stringify({ ok: true, value: { number: 'T-1', demo: true } }))
    const invoke = makeInvoke(host)
    await expect(invoke('hub_validate_sale', { command: 'c' })).resolves.toEqual({ number: 'T-1', demo: true })
    await invoke('hub_session')
    expect(sent.map((s) => JSON.parse(s))).toEqual([
      { cmd: 'hub_validate_sale', args: { command: 'c' } },
      { cmd: 'hub_session', args: {} },
    ])
    expect(host.fetch).not.toHaveBeenCalled()
  })

  it.each([
    ['a code', 'login'],
    ['a code with a value', 'locked:1700000000000'],
    ['the not-found text', 'Command hub_nope not found'],
    ['quotes, back-slashes and non-ASCII', 'store: "x" \\ é ع \u0000'],
    ['an empty text', ''],
  ])('rejects with %s byte for byte', async (_what, text) => {
    const invoke = makeInvoke(bridgeHost(() => JSON.stringify({ ok: false, error: text })).host)
    await expect(invoke('hub_login')).rejects.toBe(text)
  })

  it('resolves null answers as null', async () => {
    const invoke = makeInvoke(bridgeHost(() => JSON.stringify({ ok: true, value: null })).host)
    await expect(invoke('hub_drawer')).resolves.toBeNull()
  })

  it('rejects a malformed bridge answer with an Error, not a code', async () => {
    for (const reply of [42, '{"ok":false}', '{}']) {
      const invoke = makeInvoke(bridgeHost(() => reply).host)
      await expect(invoke('hub_session')).rejects.toBeInstanceOf(Error)
    }
  })
})

describe('invoke through the local door', () => {
  it('posts to the door with the token from the address fragment', async () => {
    const { host, calls, store } = doorHost('#token=abc123', () => new Response('{"ok":true,"value":"id"}'))
    const invoke = makeInvoke(host)
    await expect(invoke('new_command_id')).resolves.toBe('id')
    expect(calls[0].url).toBe('/ipc/new_command_id')
    expect(calls[0].init.method).toBe('POST')
    expect((calls[0].init.headers as Record<string, string>)[TOKEN_HEADER]).toBe('abc123')
    expect(calls[0].init.body).toBe('{}')
    expect(store.get('korva-door-token')).toBe('abc123')
  })

  it('keeps the token across a reload without the fragment', async () => {
    const first = doorHost('#token=kept', () => new Response('{"ok":true,"value":1}'))
    makeInvoke(first.host)
    const again: Host = { ...first.host, location: { hash: '' } }
    const invoke = makeInvoke(again)
    await invoke('hub_session')
    expect((first.calls[0].init.headers as Record<string, string>)[TOKEN_HEADER]).toBe('kept')
  })

  it.each([
    ['#token=t1', '/'],
    ['#lang=ar&token=t1', '/#lang=ar'],
  ])('once the token from %s is kept, the address bar shows %s', async (hash, shown) => {
    const door = doorHost(hash, () => new Response('{"ok":true,"value":1}'))
    const addresses: string[] = []
    door.host.location = { hash, pathname: '/', search: '' }
    door.host.history = { state: null, replaceState: (_s: unknown, _t: string, url?: string | URL | null) => void addresses.push(String(url)) }
    await makeInvoke(door.host)('hub_session')
    expect(addresses).toEqual([shown])
    expect((door.calls[0].init.headers as Record<string, string>)[TOKEN_HEADER]).toBe('t1')
  })

  it('leaves the token in the address bar when the tab cannot keep it', () => {
    const door = doorHost('#token=t1', () => new Response('{}'))
    const addresses: string[] = []
    door.host.sessionStorage = { getItem: () => null, setItem: () => { throw new Error('denied') } }
    door.host.history = { state: null, replaceState: () => void addresses.push('changed') }
    makeInvoke(door.host)
    expect(addresses).toEqual([])
  })

  it('rejects with the door refusal text and with core errors alike', async () => {
    const refused = makeInvoke(doorHost('', () => new Response('forbidden', { status: 403 })).host)
    await expect(refused('hub_session')).rejects.toBe('forbidden')
    const failed = makeInvoke(doorHost('#token=t', () => new Response('{"ok":false,"error":"not_allowed"}')).host)
    await expect(failed('hub_staff')).rejects.toBe('not_allowed')
  })

  it.each([
    ['no answer at all', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an answer cut on the way', () => Promise.resolve({ ok: true, headers: new Headers(), text: () => Promise.reject(new TypeError('network error')) })],
  ])('rejects with the page\'s own code when the connection is lost: %s', async (_, lost) => {
    const host: Host = { location: { hash: '#token=t' }, fetch: lost as unknown as typeof fetch }
    await expect(makeInvoke(host)('hub_validate_sale')).rejects.toBe(CONNECTION_LOST)
    await expect(makeInvokeText(host)('hub_snapshot')).rejects.toBe(CONNECTION_LOST)
  })

  it('leaves an abort the caller asked for as it is', async () => {
    const stop = new AbortController()
    stop.abort()
    const abort = new DOMException('aborted', 'AbortError')
    const host: Host = { location: { hash: '#token=t' }, fetch: (() => Promise.reject(abort)) as typeof fetch }
    await expect(makeInvoke(host)('hub_sales', {}, { signal: stop.signal })).rejects.toBe(abort)
  })

  it('escapes the name in the path', async () => {
    const { host, calls } = doorHost('#token=t', () => new Response('{"ok":false,"error":"x"}'))
    await makeInvoke(host)('../a b?c').catch(() => {})
    expect(calls[0].url).toBe('/ipc/..%2Fa%20b%3Fc')
  })
})

describe('a raw-bytes answer (a captured document photo)', () => {
  const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0x00, 0x7b, 0x22])
  it('comes through the window bridge as bytes, not JSON', async () => {
    const invoke = makeInvoke(bridgeHost(() => JSON.stringify({ ok: true, bytes: '/9j/AHsi' })).host)
    const got = await invoke('hub_entry_photo', { capture: 'c' })
    expect(got).toBeInstanceOf(Uint8Array)
    expect(Array.from(got as Uint8Array)).toEqual([0xff, 0xd8, 0xff, 0x00, 0x7b, 0x22])
  })
  it('comes through the door as an octet-stream body', async () => {
    const { host } = doorHost('#token=t', () => new Response(jpeg.slice(), {
      headers: { 'Content-Type': 'application/octet-stream' },
    }))
    const got = await makeInvoke(host)('hub_entry_photo', { capture: 'c' })
    expect(got).toBeInstanceOf(Uint8Array)
    expect(Array.from(got as Uint8Array)).toEqual(Array.from(jpeg))
  })
})

describe('an answer handed on as its text (the counter\'s catalogue)', () => {
  const answer = '{"names":{"p":["Eau","مياه"]},"snapshot":{"on_hand":[]},"version":2}'
  const text = (got: string | Uint8Array) => (typeof got === 'string' ? got : new TextDecoder().decode(got))

  it('is cut out of the reply unread, from the bridge as text and from the door as bytes', async () => {
    const bridged = await makeInvokeText(bridgeHost(() => `{"ok":true,"value":${answer}}`).host)('hub_snapshot', { van: null })
    expect(bridged).toBe(answer)
    const door = doorHost('#token=t', () => new Response(`{"ok":true,"value":${answer}}`))
    const got = await makeInvokeText(door.host)('hub_snapshot', { van: null })
    expect(got).toBeInstanceOf(Uint8Array)
    expect(text(got)).toBe(answer)
    expect(door.calls[0].init.body).toBe('{"van":null}')
  })

  it('reads any other reply whole and answers the same text', async () => {
    for (const reply of [`{ "ok": true, "value": ${answer} }`, `{"value":${answer},"ok":true}`, `{"ok":true,"value":${answer}}\n`]) {
      expect(JSON.parse(text(await makeInvokeText(bridgeHost(() => reply).host)('hub_snapshot')))).toEqual(JSON.parse(answer))
      const door = doorHost('#token=t', () => new Response(reply))
      expect(JSON.parse(text(await makeInvokeText(door.host)('hub_snapshot')))).toEqual(JSON.parse(answer))
    }
  })

  it('rejects as invoke does', async () => {
    await expect(makeInvokeText(bridgeHost(() => '{"ok":false,"error":"unknown"}').host)('hub_snapshot')).rejects.toBe('unknown')
    await expect(makeInvokeText(doorHost('', () => new Response('forbidden', { status: 403 })).host)('hub_snapshot')).rejects.toBe('forbidden')
    await expect(makeInvokeText(doorHost('#token=t', () => new Response('{"ok":false,"error":"pack"}')).host)('hub_snapshot')).rejects.toBe('pack')
    await expect(makeInvokeText(bridgeHost(() => 42).host)('hub_snapshot')).rejects.toBeInstanceOf(Error)
  })
})
