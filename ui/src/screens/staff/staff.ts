// The staff screen's rules: which roles a session may give, the checks made
// before asking the core, and how a refusal reads.
import type { Role } from '../../hub/staff'
import { lockClock } from '../../frame/login'
import type { Language } from '../../i18n/locale'

export function givableRoles(role: string | undefined): Role[] {
  if (role === 'owner') return ['manager', 'cashier']
  if (role === 'manager') return ['cashier']
  return []
}

export interface StaffForm {
  name: string
  role: Role
  pin: string
  again: string
  approver: string
}

// What a name may not hold, as the core refuses it: control, zero-width and
// direction characters (white space is only collapsed).
const HIDDEN = /[\u0000-\u0008\u000e-\u001f\u007f-\u0084\u0086-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]/u

// The message key of the first failing check, or undefined.
export function staffFormProblem(form: StaffForm): string | undefined {
  if (form.name.trim() === '') return 'staff.need_name'
  if (HIDDEN.test(form.name)) return 'staff.hidden_name'
  if (!/^\d{4,8}$/.test(form.pin)) return 'staff.bad_pin'
  if (form.pin !== form.again) return 'staff.pins_differ'
  return undefined
}

export function staffRefusal(code: string, lang: Language, t: (key: string) => string): string {
  const wrong = /^wrong:(\d+)$/.exec(code)
  if (wrong) return `${t('staff.wrong_approver')} ${wrong[1]}`
  const locked = /^locked:(\d+)$/.exec(code)
  if (locked) return `${t('login.locked')} ${lockClock(lang, Number(locked[1]))}`
  if (code === 'pin') return t('staff.bad_pin')
  if (code === 'name') return t('staff.need_name')
  if (code === 'not_allowed') return t('staff.not_allowed')
  if (code === 'login') return t('err.login')
  if (code === 'disk_full') return t('err.disk_full')
  return t('staff.failed')
}
