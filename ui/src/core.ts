// The command call: invoke(name, args, options) reaches the core's dispatcher
// and resolves with its JSON answer, or rejects with its error text as sent.
// Inside the window it goes through the web view's message bridge; in a plain
// browser served by the local HTTP door it posts to the door with the launch
// token. The transport is chosen once, when this module loads.

export type Args = Record<string, unknown>
export interface InvokeOptions {
  signal?: AbortSignal
}

// The shell's answer: the core's JSON answer (raw bytes for a command that
// answers a file, such as a captured document's photo), or the error text.
type Envelope = { ok: true; value: unknown } | { ok: false; error: string }
// The window's bridge carries texts only: raw bytes come as base64.
type Wire = Envelope | { ok: true; bytes: string }

function fromBase64(text: string): Uint8Array {
  const binary = atob(text)
  const out = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i)
  return out
}
type Transport = (name: string, args: Args, options: InvokeOptions) => Promise<Envelope>

interface Bridge {
  postMessage(message: string): Promise<unknown>
}

// What the module looks at on the page; tests hand in their own.
export interface Host {
  webkit?: { messageHandlers?: Record<string, Bridge | undefined> }
  location?: { hash: string }
  sessionStorage?: Pick<Storage, 'getItem' | 'setItem'>
  fetch?: typeof fetch
}

export const BRIDGE = 'korvane'
export const TOKEN_HEADER = 'X-Korvane-Token'
const TOKEN_KEY = 'korva-door-token'

function fromText(text: unknown): Envelope {
  if (typeof text !== 'string') throw new Error('bridge: malformed answer')
  const parsed = JSON.parse(text) as Wire
  if (parsed.ok === true && 'bytes' in parsed && typeof parsed.bytes === 'string') {
    return { ok: true, value: fromBase64(parsed.bytes) }
  }
  if (parsed.ok === true || (parsed.ok === false && typeof parsed.error === 'string')) return parsed as Envelope
  throw new Error('bridge: malformed answer')
}

// The door's token travels in the address fragment, never to the server; it
// is kept for reloads of the same tab.
function doorToken(host: Host): string {
  const fromHash = new URLSearchParams((host.location?.hash ?? '').replace(/^#/, '')).get('token')
  try {
    if (fromHash) host.sessionStorage?.setItem(TOKEN_KEY, fromHash)
    return fromHash ?? host.sessionStorage?.getItem(TOKEN_KEY) ?? ''
  } catch {
    return fromHash ?? ''
  }
}

export function pickTransport(host: Host): Transport {
  const bridge = host.webkit?.messageHandlers?.[BRIDGE]
  if (bridge) {
    return async (name, args) => fromText(await bridge.postMessage(JSON.stringify({ cmd: name, args })))
  }
  const token = doorToken(host)
  const doFetch = host.fetch ?? fetch
  return async (name, args, options) => {
    const response = await doFetch(`/ipc/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token },
      body: JSON.stringify(args),
      signal: options.signal,
    })
    if (response.ok && (response.headers?.get('Content-Type') ?? '').startsWith('application/octet-stream')) {
      return { ok: true, value: new Uint8Array(await response.arrayBuffer()) }
    }
    const text = await response.text()
    if (!response.ok) return { ok: false, error: text }
    return fromText(text)
  }
}

export function makeInvoke(host: Host) {
  const transport = pickTransport(host)
  return async function invoke<T = unknown>(name: string, args: Args = {}, options: InvokeOptions = {}): Promise<T> {
    const answer = await transport(name, args, options)
    if (answer.ok) return answer.value as T
    throw answer.error
  }
}

export const invoke = makeInvoke(globalThis as unknown as Host)
