// The largest amount the books post, in minor units (the core's ceiling, built
// in): 100,000,000,000.00 with two decimals. A barcode scanned into an amount
// field lands far above it.
import { AMOUNT_CEILING_MINOR } from 'virtual:books-ceiling'

// The books' currency has two decimals (the dinar's).
export const CURRENCY_EXPONENT = 2

// The ceiling as the core writes amounts: "100000000000.00".
export const CEILING_TEXT = `${AMOUNT_CEILING_MINOR / 10n ** BigInt(CURRENCY_EXPONENT)}.${String(AMOUNT_CEILING_MINOR % 10n ** BigInt(CURRENCY_EXPONENT)).padStart(CURRENCY_EXPONENT, '0')}`

// Whether a read amount (digits, a point, three decimals at most) stays
// within the ceiling; compared in thousandths, exactly.
export function withinCeiling(amount: string): boolean {
  const [whole, fraction = ''] = amount.split('.')
  const thousandths = BigInt(whole) * 1000n + BigInt(fraction.padEnd(3, '0'))
  return thousandths <= AMOUNT_CEILING_MINOR * 10n ** BigInt(3 - CURRENCY_EXPONENT)
}
