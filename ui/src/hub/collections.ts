// The payments the sales reps collected, received into the books or refused.
import { callHub } from './call'

export interface CollectionMethod {
  kind: string
  number?: string
  bank?: string
  due?: string
  network?: string
  reference?: string
}
export interface CollectionDto {
  id: string
  phone: string | null
  customer: string
  amount: string
  method: CollectionMethod | null
  note: string
  state: string
  receipt_number: string | null
  reason: string | null
  received_at: string
}
export interface CollectionReceivedDto {
  number: string
  replayed: boolean
  closed: boolean
}

export const hubCollections = () => callHub<CollectionDto[]>('hub_collections')
export const hubReceiveCollection = (collection: string) =>
  callHub<CollectionReceivedDto>('hub_receive_collection', { collection })
export const hubRefuseCollection = (collection: string, reason: string) =>
  callHub<null>('hub_refuse_collection', { collection, reason })
