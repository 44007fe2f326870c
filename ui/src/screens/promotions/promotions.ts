import type { PromotionDto } from '../../hub'
import { algiersDay } from '../history/history'

// A new rule: 10 bought, 1 free, from today, no end, in force.
export function newPromotion(nowMs: number): PromotionDto {
  return { id: '', product: '', level: '', buy: '10', free: '1', from: algiersDay(nowMs), until: '', active: true }
}
