import type { PromotionDto } from '../../hub/promotions'
import { businessDay } from '../../i18n/format'

// A new rule: 10 bought, 1 free, from today, no end, in force.
export function newPromotion(nowMs: number): PromotionDto {
  return { id: '', product: '', level: '', buy: '10', free: '1', from: businessDay(nowMs), until: '', active: true }
}
