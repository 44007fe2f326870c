// The login's two reads, asked for as the script starts rather than one after
// the other once the frame and then the login are mounted: the command-call
// module loads and both answers come back while the page is being built.
import { hubSession, hubStaff, type SessionDto, type StaffDto } from '../hub/staff'

let session: Promise<SessionDto | null> | undefined
let staff: Promise<StaffDto[]> | undefined

// Starts both reads; answers the session's, which the page waits for before
// its first frame. A failure is left to whoever takes the read.
export function startFirstReads(): Promise<SessionDto | null> {
  session = hubSession()
  staff = hubStaff()
  staff.catch(() => undefined)
  return session
}

// Each read is taken once, by the first screen that needs it; later ones
// ask again (a staff list read at the start is stale after a logout).
export function takeFirstSession(): Promise<SessionDto | null> | undefined {
  const read = session
  session = undefined
  return read
}

export function takeFirstStaff(): Promise<StaffDto[]> | undefined {
  const read = staff
  staff = undefined
  return read
}
