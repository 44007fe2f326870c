// The catalogue's products: the list, the product form, its CSV import and the shelf labels.
import { callHub } from './call'
import type { ImportResultDto } from './csvImport'

export interface CatalogueProductDto {
  id: string
  name_fr: string
  name_ar: string
  vat: string
  decimal: boolean
  levels: [string, string][] // [code, base units], base level first
  prices: { level: string; min: string; unit: string }[]
  barcode_levels: [string, string][] // [barcode, level]
  minimum?: string | null
  returnables?: [string, string, number][] // [level, returnable id, count]; left out when none
  on_hand: string
}
export interface CatalogueDto {
  items: CatalogueProductDto[]
}
export interface ProductFormDto {
  id: string | null
  name_fr: string
  name_ar: string
  vat: string
  decimal: boolean
  levels: { code: string; per: string; barcode: string }[]
  prices: { level: string; min: string; unit: string }[]
  extra_barcodes: [string, string][]
  minimum: string
  returnables: [string, string, number][]
  // The catalogue item an edit was opened from: the core refuses the save
  // ("changed") when the product was saved elsewhere since.
  opened?: CatalogueProductDto
}
export interface ShelfLabelDto {
  product: string
  name_fr: string
  name_ar: string
  level: string
  code: string
  modules: string | null // EAN-13 bars, one "0"/"1" per module
  price: string | null
  assigned: boolean
}

export const hubCatalogue = () => callHub<CatalogueDto>('hub_catalogue')
export const hubSaveProduct = (form: ProductFormDto) => callHub<string>('hub_save_product', { form })
export const hubImportCatalogue = (text: string) => callHub<ImportResultDto>('hub_import_catalogue', { text })
export const hubLabel = (product: string, level: string) => callHub<ShelfLabelDto>('hub_label', { product, level })
