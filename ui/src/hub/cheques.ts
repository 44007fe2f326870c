// The cheques and traites received, and their moves on the board.
import { callHub } from './call'

export interface ChequeDto {
  key: string
  number: string
  bank: string
  due: string | null
  amount: string
  customer_name: string
  origin: string
  received: string
  status: string
  status_day: string
  note: string
  debited: boolean
  overdue: boolean
  traite: boolean
}
export interface ChequeMoveDto {
  key: string
  to: string
  day: string
  note: string
}

export const hubCheques = () => callHub<ChequeDto[]>('hub_cheques')
export const hubMoveCheque = (form: ChequeMoveDto) => callHub<ChequeDto>('hub_move_cheque', { form })
