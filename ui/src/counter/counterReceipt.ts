// The receipt sheet over the counter: shown once the core laid the sale's
// receipt out, and for F12's duplicate. A scan while the receipt is up is
// the next customer's first article: its first key closes the sheet, and its
// keys go to the scan field until the field has the focus; its Enter scans.
// Nothing typed is lost, not even the keys the field took before the sheet
// opened over it. A sheet whose print did not come out stays up under a
// scan, and its line stays on the counter once it is closed.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

import { useLanguage } from '../composables/useLanguage'
import { errorCode } from '../hub/call'
import { hubTicket, type TicketDto, type TicketTextLineDto } from '../hub/tickets'

// The scan field as the sheet needs it (ScanField's handle).
interface Field {
  focused(): boolean
  text(): string
  set(value: string): void
}

export function useCounterReceipt(o: {
  field: Ref<Field | undefined>
  takesInput: () => boolean // the counter is active, no payment open
  submitScan: (text: string) => void
  restIfIdle: () => void
  focusScan: () => void
  say: (error: string) => void // the counter's error line
}) {
  const { t, err } = useLanguage()
  const lines = ref<TicketTextLineDto[] | undefined>()
  const unprinted = ref(false) // the window said the sheet's print did not come out
  let carried: string | undefined // a scan's keys typed over the sheet
  let asking = 0 // receipts asked of the core, not yet answered

  function close() {
    lines.value = undefined
    const notPrinted = unprinted.value
    if (notPrinted) o.say(t('ticket.not_printed'))
    unprinted.value = false
    // Not under a scan's first key, nor over the line saying the print failed.
    if (carried === undefined && !notPrinted) o.restIfIdle()
    o.focusScan()
  }
  function onScanOverSheet(e: KeyboardEvent) {
    if (!o.takesInput() || (!lines.value && carried === undefined)) return
    const field = o.field.value
    if (field?.focused()) {
      carried = undefined
      return
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return
    if (e.key.length === 1) {
      carried = (carried ?? field?.text() ?? '') + e.key
      field?.set(carried)
      if (lines.value && !unprinted.value) close()
    } else if (e.key === 'Enter' && carried !== undefined) {
      const text = carried.trim()
      carried = undefined
      field?.set('')
      o.submitScan(text)
    } else return
    e.preventDefault()
    e.stopImmediatePropagation()
  }

  // A code the window took out of one of its dialogs (the print dialog): the
  // next article, as if scanned here. Not while a payment is open.
  function takeScan(code: string): boolean {
    if (!o.takesInput()) return false
    if (lines.value && !unprinted.value) close()
    o.submitScan(code)
    return true
  }

  async function show(ticket: TicketDto) {
    asking++
    try {
      unprinted.value = false
      lines.value = await hubTicket(ticket)
    } catch (e) {
      o.say(err(errorCode(e)))
    } finally {
      asking--
    }
  }

  onMounted(() => window.addEventListener('keydown', onScanOverSheet, true))
  onBeforeUnmount(() => window.removeEventListener('keydown', onScanOverSheet, true))

  return {
    lines,
    unprinted,
    close,
    takeScan,
    show,
    // No sheet up, none asked for, no scan typed over one.
    settled: () => !lines.value && carried === undefined && asking === 0,
  }
}
