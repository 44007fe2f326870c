// A posting carries a command id the core gave out beforehand, so that a
// posting sent again (an answer lost, a page reloaded) is booked once; and
// what a posting answers.
import { callHub } from './call'

export interface PostedDto {
  number: string
  replayed: boolean
  demo: boolean
}

export const newCommandId = () => callHub<string>('new_command_id')
