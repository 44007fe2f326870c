// The staff, their roles, and the session of who is logged in.
import { callHub } from './call'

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

export const hubSession = () => callHub<SessionDto | null>('hub_session')
export const hubStaff = () => callHub<StaffDto[]>('hub_staff')
export const hubLogin = (user: string, pin: string) => callHub<SessionDto>('hub_login', { user, pin })
export const hubLogout = () => callHub<null>('hub_logout')
export const hubCreateOwner = (name: string, pin: string) => callHub<SessionDto>('hub_create_owner', { name, pin })
// `approver`: the member the page shows as confirming; the core answers
// "login" when the session is another's by now.
export const hubAddStaff = (name: string, role: Role, pin: string, approverPin: string, approver?: string) =>
  callHub<StaffDto>('hub_add_staff', { name, role, pin, approverPin, approver })
