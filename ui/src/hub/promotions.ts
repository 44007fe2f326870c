// The promotions: so many bought, so many free, between two days.
import { callHub } from './call'

export interface PromotionDto {
  id: string
  product: string
  level: string
  buy: string
  free: string
  from: string
  until: string
  active: boolean
}

export const hubPromotions = () => callHub<PromotionDto[]>('hub_promotions')
export const hubSavePromotion = (form: PromotionDto) => callHub<PromotionDto>('hub_save_promotion', { form })
