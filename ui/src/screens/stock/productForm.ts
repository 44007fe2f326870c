// The product form's working copy: made from a catalogue item or empty, and
// prepared for sending.
import type { CatalogueProductDto, ProductFormDto } from '../../hub/catalogue'

export function emptyProductForm(): ProductFormDto {
  return {
    id: null,
    name_fr: '',
    name_ar: '',
    vat: 'std',
    decimal: false,
    levels: [{ code: '', per: '1', barcode: '' }],
    prices: [{ level: '', min: '1', unit: '' }],
    extra_barcodes: [],
    minimum: '',
    returnables: [],
  }
}

// Each level shows the first barcode given to it; the other barcodes travel
// back untouched. The core leaves `returnables` out when there are none.
export function productFormFrom(item: CatalogueProductDto): ProductFormDto {
  const taken = new Set<number>()
  const levels = item.levels.map(([code, per]) => {
    const i = item.barcode_levels.findIndex(([, level], j) => level === code && !taken.has(j))
    if (i >= 0) taken.add(i)
    return { code, per, barcode: i >= 0 ? item.barcode_levels[i][0] : '' }
  })
  return {
    id: item.id,
    name_fr: item.name_fr,
    name_ar: item.name_ar,
    vat: item.vat === '' ? 'std' : item.vat,
    decimal: item.decimal,
    levels,
    prices: item.prices.map((p) => ({ level: p.level, min: p.min, unit: p.unit })),
    extra_barcodes: item.barcode_levels.filter((_, j) => !taken.has(j)).map(([b, l]) => [b, l] as [string, string]),
    minimum: item.minimum ?? '',
    returnables: (item.returnables ?? []).map(([l, r, n]) => [l, r, n] as [string, string, number]),
    opened: JSON.parse(JSON.stringify(item)),
  }
}

// The form's VAT class among the pack's, or none ("", the list's prompt) for
// a class no sale could be priced with: the product must be given one.
export function knownVat(vat: string, classes: readonly string[]): string {
  return classes.includes(vat) ? vat : ''
}

// A plain copy; with a single level, prices left on no level take it; prices
// without a unit price are dropped.
export function productFormToSend(form: ProductFormDto): ProductFormDto {
  const copy: ProductFormDto = JSON.parse(JSON.stringify(form))
  if (copy.levels.length === 1) {
    for (const p of copy.prices) if (p.level === '') p.level = copy.levels[0].code
  }
  copy.prices = copy.prices.filter((p) => p.unit.trim() !== '')
  return copy
}

// The returnables' count field: 1 to 6 digits, else 0 (shown empty).
export function returnableCount(text: string): number {
  return /^\d{1,6}$/.test(text) ? Number(text) : 0
}
