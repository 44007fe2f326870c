// A supplier's invoice posted as a purchase.
import { callHub } from './call'
import type { PostedDto } from './postings'

export interface PurchaseLineFormDto {
  product: string
  level: string
  count: string
  price: string
}
export interface PurchaseFormDto {
  command: string
  supplier: string
  number: string
  date: string
  total: string
  lines: PurchaseLineFormDto[]
}

export const hubPostPurchase = (form: PurchaseFormDto) => callHub<PostedDto>('hub_post_purchase', { form })
