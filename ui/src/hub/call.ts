// callHub: every command of the core goes through here. The command-call
// module is loaded on the first call. A rejection carries the core's error
// text unchanged; callers read it as the error code.
import type { Args } from '../core'

type Invoke = <T>(name: string, args?: Args) => Promise<T>
let invokeFn: Promise<Invoke> | undefined

// Told the name of every command that succeeded, once its answer is in.
type Done = (name: string) => void
const doneListeners = new Set<Done>()
export function onCommandDone(listener: Done): () => void {
  doneListeners.add(listener)
  return () => doneListeners.delete(listener)
}

// Told when a command is refused with "login": the session the page works
// under has ended behind it (another tab's login, a logout, a restart).
const SESSION_ENDED = 'login'
const lostListeners = new Set<() => void>()
export function onSessionLost(listener: () => void): () => void {
  lostListeners.add(listener)
  return () => lostListeners.delete(listener)
}
// A command's rejection, heard on its way to the caller.
export function heard(e: unknown): unknown {
  if (e === SESSION_ENDED) for (const listener of lostListeners) listener()
  return e
}

export async function callHub<T = unknown>(name: string, args: Args = {}): Promise<T> {
  invokeFn ??= import('../core').then((m) => m.invoke as Invoke)
  let answer: T
  try {
    answer = await (await invokeFn)<T>(name, args)
  } catch (e) {
    throw heard(e)
  }
  for (const listener of doneListeners) listener(name)
  return answer
}

// The code a command rejects with when its request or its answer was lost on
// the way; its text is `err.offline`.
export const CONNECTION_LOST = 'offline'

// The rejection's text form: the code the dictionaries are keyed by.
export function errorCode(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  return String(e)
}

// Whether commands reach a core: the window's bridge, or the local HTTP door
// (which hands the page its token in the address).
export function inShell(host: { webkit?: { messageHandlers?: Record<string, unknown> }; location?: { hash: string }; sessionStorage?: Pick<Storage, 'getItem'> } = globalThis as never): boolean {
  if (host.webkit?.messageHandlers?.korvane) return true
  if (/(^#|&)token=/.test(host.location?.hash ?? '')) return true
  try {
    return !!host.sessionStorage?.getItem('korva-door-token')
  } catch {
    return false
  }
}
