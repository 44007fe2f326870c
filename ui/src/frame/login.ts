// Login rules and the text of a refused login or owner creation.
import { translate, type Language } from '../i18n/locale'

export const isPin = (pin: string) => /^[0-9]{4,8}$/.test(pin)

// `lockTime` turns the lock's end (Unix ms) into hours and minutes.
export function loginFailureText(lang: Language, code: string, lockTime: (ms: number) => string): string {
  const t = (k: string) => translate(lang, k)
  let m = /^wrong:(\d+)$/.exec(code)
  if (m) return `${t('login.wrong')} ${m[1]}`
  m = /^locked:(\d+)$/.exec(code)
  if (m) return `${t('login.locked')} ${lockTime(Number(m[1]))}`
  if (code === 'pin') return t('setup.pin_rule')
  if (code === 'name') return t('setup.name_rule')
  if (code === 'unknown') return t('login.unknown')
  if (code === 'disk_full') return t('err.disk_full')
  return t('login.other')
}

// The owner form's checks, in order; the first failing key, or undefined.
export function ownerFormProblem(name: string, pin: string, confirm: string): string | undefined {
  if (name.trim() === '') return 'setup.name_rule'
  if (!isPin(pin)) return 'setup.pin_rule'
  if (confirm !== pin) return 'setup.mismatch'
  return undefined
}

// The lock's end in the computer's own time zone, two digits each; with its
// day when that is not today's (a lock may last until the next day).
export function lockClock(lang: Language, ms: number, now: number = Date.now()): string {
  const tag = lang === 'ar' ? 'ar-DZ-u-nu-latn' : lang === 'en' ? 'en-GB' : 'fr-DZ'
  const end = new Date(ms)
  const today = new Date(now)
  const sameDay =
    end.getFullYear() === today.getFullYear() && end.getMonth() === today.getMonth() && end.getDate() === today.getDate()
  const day: Intl.DateTimeFormatOptions = sameDay ? {} : { weekday: 'short', day: '2-digit', month: '2-digit' }
  return new Intl.DateTimeFormat(tag, { ...day, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(end)
}
