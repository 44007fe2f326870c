// The catalogue the counter sells from outside the shell, where no core
// answers: three products, one VAT rate, no stock blocking.
const id = (n: number) => `019ad000-0000-7000-8000-${n.toString(16).padStart(12, '0')}`

const WATER = id(1)
const SUGAR = id(2)
const OIL = id(3)

export const SAMPLE_SNAPSHOT = {
  pack: {
    country: 'XX',
    version: 1,
    currency: { code: 'DZD', exponent: 2 },
    vat: [{ code: 'std', bps: 2000 }],
    tax_basis: 'per_rate_total',
    tax_rounding: 'half_away_from_zero',
    line_rounding: 'half_away_from_zero',
  },
  prices: {
    id: id(100),
    version: 1,
    entries: [
      { product: WATER, level: 'bottle', breaks: [{ min: '1', unit: '50.00' }] },
      { product: WATER, level: 'pack', breaks: [{ min: '1', unit: '270.00' }, { min: '10', unit: '255.00' }] },
      { product: SUGAR, level: 'kg', breaks: [{ min: '1', unit: '110.00' }] },
      { product: SUGAR, level: 'sack', breaks: [{ min: '1', unit: '2500.00' }] },
      { product: OIL, level: 'can', breaks: [{ min: '1', unit: '1200.00' }, { min: '12', unit: '1150.00' }] },
    ],
  },
  products: [
    {
      id: WATER,
      packaging: { levels: [{ code: 'bottle', per: '1' }, { code: 'pack', per: '6' }], decimal: false },
      vat: 'std',
      barcodes: [['6130000000011', 'bottle'], ['6130000000028', 'pack']],
    },
    {
      id: SUGAR,
      packaging: { levels: [{ code: 'kg', per: '1' }, { code: 'sack', per: '25' }], decimal: true },
      vat: 'std',
      barcodes: [['6130000000035', 'sack']],
    },
    {
      id: OIL,
      packaging: { levels: [{ code: 'can', per: '1' }], decimal: false },
      vat: 'std',
      barcodes: [['6130000000042', 'can']],
    },
  ],
  on_hand: [[WATER, '120'], [SUGAR, '400'], [OIL, '30']],
  policy: 'approve',
  free: [],
}

export const SAMPLE_NAMES: Record<string, [string, string]> = {
  [WATER]: ['Eau minérale 1,5 L', 'مياه معدنية 1,5 ل'],
  [SUGAR]: ['Sucre blanc', 'سكر أبيض'],
  [OIL]: ['Huile de table 5 L', 'زيت المائدة 5 ل'],
}
