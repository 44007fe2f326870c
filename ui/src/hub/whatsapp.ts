// A text sent to a phone number: the core opens WhatsApp's link to it.
import { callHub } from './call'

export const hubWhatsapp = (phone: string, text: string) => callHub<null>('hub_whatsapp', { phone, text })
