// The cheques screen: the board's columns, the labels and tones of moves, and
// the list's filters.
import type { IconName } from '../../components/icons'
import type { ChequeDto } from '../../hub/cheques'
import type { ChequeStatus } from '../../shared/boards'

export const CHEQUE_COLUMNS: readonly { id: ChequeStatus; icon: IconName; tone: string }[] = [
  { id: 'in_hand', icon: 'cheque', tone: 'accent' },
  { id: 'deposited', icon: 'bank', tone: 'info' },
  { id: 'cleared', icon: 'check', tone: 'success' },
  { id: 'bounced', icon: 'alert', tone: 'danger' },
  { id: 'returned', icon: 'return', tone: 'muted' },
]

export const columnOf = (to: string) => CHEQUE_COLUMNS.find((c) => c.id === to)

// The label of the move of a cheque in `status` to `to`.
export function moveLabelKey(to: string, status: string): string {
  switch (to) {
    case 'deposited':
      return status === 'bounced' ? 'cheque.present_again' : 'cheque.deposit'
    case 'returned':
      return 'cheque.return'
    case 'cleared':
      return 'cheque.clear'
    default:
      return 'cheque.bounce'
  }
}

export function moveTone(to: string): string {
  if (to === 'bounced' || to === 'returned') return 'danger'
  return to === 'cleared' ? 'success' : 'info'
}

export const CHEQUE_FILTERS = ['in_hand', 'deposited', 'bounced', 'all'] as const
export type ChequeFilter = (typeof CHEQUE_FILTERS)[number]

export const filterCheques = (rows: readonly ChequeDto[], filter: ChequeFilter) =>
  filter === 'all' ? [...rows] : rows.filter((r) => r.status === filter)

// A move is confirmed with a day, and a bounce only with a reason.
export const canConfirm = (to: string, day: string, note: string) => day !== '' && (to !== 'bounced' || note.trim() !== '')
