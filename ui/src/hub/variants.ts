// The variants of a model product (its sizes, colours), each an item of its own.
import { callHub } from './call'

export interface VariantDto {
  product: string
  family: string
  label_fr: string
  label_ar: string
}

export const hubVariants = () => callHub<VariantDto[]>('hub_variants')
export const hubCreateVariants = (model: string, labels: { fr: string; ar: string }[]) =>
  callHub<VariantDto[]>('hub_create_variants', { model, labels })
