// The command call: invoke(name, args, options) reaches the core's dispatcher
// and resolves with its JSON answer, or rejects with its error text as sent.
// Inside the window it goes through the web view's message bridge; in a plain
// browser served by the local HTTP door it posts to the door with the launch
// token. The transport is chosen once, when this module loads. invokeText
// resolves with the answer's JSON text itself, for an answer read elsewhere.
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

// What came back before it is read: the reply's JSON text (an envelope), as
// text from the bridge or as UTF-8 bytes from the door; a file's raw bytes; or
// the door's refusal text.
type Reply = { envelope: string | Uint8Array } | { file: Uint8Array } | { refused: string }
type Transport = (name: string, args: Args, options: InvokeOptions, bytes: boolean) => Promise<Reply>

interface Bridge {
  postMessage(message: string): Promise<unknown>
}

// What the module looks at on the page; tests hand in their own.
export interface Host {
  webkit?: { messageHandlers?: Record<string, Bridge | undefined> }
  location?: { hash: string; pathname?: string; search?: string }
  history?: Pick<History, 'replaceState' | 'state'>
  sessionStorage?: Pick<Storage, 'getItem' | 'setItem'>
  fetch?: typeof fetch
}

export const BRIDGE = 'korvane'
export const TOKEN_HEADER = 'X-Korvane-Token'
// A request or answer lost on the way rejects with this code, never the
// browser's words; `CONNECTION_LOST` in hub/call.ts names it for the screens
// (written again here: this module is loaded apart from the page's own).
const CONNECTION_LOST = 'offline'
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

function read(reply: Reply): Envelope {
  if ('file' in reply) return { ok: true, value: reply.file }
  if ('refused' in reply) return { ok: false, error: reply.refused }
  return fromText(typeof reply.envelope === 'string' ? reply.envelope : new TextDecoder().decode(reply.envelope))
}

// The shell writes a success as this prefix, the answer's text and "}": the
// answer is cut out of it unread. Any other reply is read whole.
const OK_PREFIX = '{"ok":true,"value":'
const OK_BYTES = new TextEncoder().encode(OK_PREFIX)

function answerOf(envelope: string | Uint8Array): string | Uint8Array | undefined {
  if (typeof envelope === 'string') {
    return envelope.startsWith(OK_PREFIX) && envelope.endsWith('}') ? envelope.slice(OK_PREFIX.length, -1) : undefined
  }
  const n = OK_BYTES.length
  if (envelope.length <= n || envelope[envelope.length - 1] !== 0x7d) return undefined
  for (let i = 0; i < n; i++) if (envelope[i] !== OK_BYTES[i]) return undefined
  return envelope.subarray(n, envelope.length - 1)
}

// The door's token travels in the address fragment, never to the server; it
// is kept for reloads of the same tab. Once kept, it leaves the address bar,
// where anyone at the screen, and the tab's history, would read it.
function doorToken(host: Host): string {
  const fragment = new URLSearchParams((host.location?.hash ?? '').replace(/^#/, ''))
  const fromHash = fragment.get('token')
  try {
    if (fromHash) {
      host.sessionStorage?.setItem(TOKEN_KEY, fromHash)
      if (host.sessionStorage?.getItem(TOKEN_KEY) === fromHash) forgetToken(host, fragment)
    }
    return fromHash ?? host.sessionStorage?.getItem(TOKEN_KEY) ?? ''
  } catch {
    return fromHash ?? ''
  }
}

// The address without the token, whatever else its fragment holds.
function forgetToken(host: Host, fragment: URLSearchParams) {
  const location = host.location
  if (!host.history || !location) return
  fragment.delete('token')
  const rest = fragment.toString()
  host.history.replaceState(host.history.state, '', `${location.pathname ?? ''}${location.search ?? ''}${rest ? `#${rest}` : ''}`)
}

export function pickTransport(host: Host): Transport {
  const bridge = host.webkit?.messageHandlers?.[BRIDGE]
  if (bridge) {
    return async (name, args) => {
      const envelope = await bridge.postMessage(JSON.stringify({ cmd: name, args }))
      if (typeof envelope !== 'string') throw new Error('bridge: malformed answer')
      return { envelope }
    }
  }
  const token = doorToken(host)
  const doFetch = host.fetch ?? fetch
  return async (name, args, options, bytes) => {
    try {
      const response = await doFetch(`/ipc/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token },
        body: JSON.stringify(args),
        signal: options.signal,
      })
      if (response.ok && (response.headers?.get('Content-Type') ?? '').startsWith('application/octet-stream')) {
        return { file: new Uint8Array(await response.arrayBuffer()) }
      }
      if (!response.ok) return { refused: await response.text() }
      return { envelope: bytes ? new Uint8Array(await response.arrayBuffer()) : await response.text() }
    } catch (e) {
      if (options.signal?.aborted) throw e
      throw CONNECTION_LOST
    }
  }
}

export function makeInvoke(host: Host) {
  const transport = pickTransport(host)
  return async function invoke<T = unknown>(name: string, args: Args = {}, options: InvokeOptions = {}): Promise<T> {
    const answer = read(await transport(name, args, options, false))
    if (answer.ok) return answer.value as T
    throw answer.error
  }
}

// The answer's JSON text as the shell sent it, unread: the door's UTF-8
// bytes, or the bridge's text. For big answers handed on whole, such as the
// counter's catalogue, which its module reads itself. Rejects as invoke does.
export function makeInvokeText(host: Host) {
  const transport = pickTransport(host)
  return async function invokeText(name: string, args: Args = {}, options: InvokeOptions = {}): Promise<string | Uint8Array> {
    const reply = await transport(name, args, options, true)
    const cut = 'envelope' in reply ? answerOf(reply.envelope) : undefined
    if (cut !== undefined) return cut
    const answer = read(reply)
    if (!answer.ok) throw answer.error
    if (answer.value instanceof Uint8Array) throw new Error('bridge: malformed answer')
    return JSON.stringify(answer.value)
  }
}

export const invoke = makeInvoke(globalThis as unknown as Host)
export const invokeText = makeInvokeText(globalThis as unknown as Host)
