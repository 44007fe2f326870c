// callHub: every command of the core goes through here. The command-call
// module is loaded on the first call. A rejection carries the core's error
// text unchanged; callers read it as the error code.
import type { Args } from './core'

type Invoke = <T>(name: string, args?: Args) => Promise<T>
let invokeFn: Promise<Invoke> | undefined

export async function callHub<T = unknown>(name: string, args: Args = {}): Promise<T> {
  invokeFn ??= import('./core').then((m) => m.invoke as Invoke)
  return (await invokeFn)<T>(name, args)
}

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

export type Role = 'owner' | 'manager' | 'cashier'
export interface SessionDto {
  user: string
  name: string
  role: Role
}
export interface StaffDto {
  id: string
  name: string
  role: Role
}
export interface CashSessionDto {
  session: string
  drawer: string
  opened_by: string
  opened_at_ms: number
  float: string
  expected: string // decimal text
}
// The Z report of a closed drawer session; amounts are decimal texts.
export interface SessionReportDto {
  session: string
  drawer: string
  opened_by: string
  opened_at_ms: number
  closed_by: string
  closed_at_ms: number
  sales_count: number
  cash: string
  cheques: string
  transfers: string
  on_account: string
  float: string
  expected: string
  counted: string
  difference: string // counted minus expected
  receipts: string
  payouts: string
  refunds: string
}

// One thin wrapper per command the frame and its dialogs call.
export const newCommandId = () => callHub<string>('new_command_id')
export const hubSession = () => callHub<SessionDto | null>('hub_session')
export const hubStaff = () => callHub<StaffDto[]>('hub_staff')
export const hubLogin = (user: string, pin: string) => callHub<SessionDto>('hub_login', { user, pin })
export const hubLogout = () => callHub<null>('hub_logout')
export const hubCreateOwner = (name: string, pin: string) => callHub<SessionDto>('hub_create_owner', { name, pin })
export const hubDrawer = () => callHub<CashSessionDto | null>('hub_drawer')
export const hubOpenDrawer = (sessionId: string, float: string) =>
  callHub<CashSessionDto>('hub_open_drawer', { sessionId, float })
export const hubCloseDrawer = (sessionId: string, counted: string) =>
  callHub<SessionReportDto>('hub_close_drawer', { sessionId, counted })
export const hubIsDemo = () => callHub<boolean>('hub_is_demo')
