// The counter as the frame and the other screens use it; what is not named
// here is the counter's own. The screen, the receipt sheet and the receipt's
// record are scripts of their own, loaded when first needed: the frame's
// script, which the login loads, stays without them.
import { defineAsyncComponent } from 'vue'

import type { SaleDto } from '../hub/sales'
import type { TicketDto } from '../hub/tickets'
import type { Language } from '../i18n/locale'
import { keptReady } from './keep'

// Built once what the station kept is read: the screen takes it back as it is built.
export const loadCounterScreen = () => Promise.all([import('./CounterScreen.vue'), keptReady()]).then(([screen]) => screen)
export const ReceiptSheet = defineAsyncComponent(() => import('./ReceiptSheet.vue'))
// The receipt of a stored sale (its duplicate).
export async function receiptFromSale(number: string, date: string, sale: SaleDto, lang: Language): Promise<TicketDto> {
  return (await import('./receipt')).receiptFromSale(number, date, sale, lang)
}

// The counter's catalogue, its session and kept carts, as the frame holds them.
export { useCounterCatalogue, type CounterCatalogue } from './catalogue'
