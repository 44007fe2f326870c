// The receipt sheet over the counter: shown once the core laid the sale's
// receipt out, and for F12's duplicate. A scan while the receipt is up is
// the next customer's first article: its first key closes the sheet, and its
// keys go to the scan field until the field has the focus; its Enter scans.
// Nothing typed is lost, not even the keys the field took before the sheet
// opened over it. A sheet whose print did not come out stays up under a
// scan, and its line stays on the counter once it is closed. A key typed
// while the focus is on no field that takes text (a click on the totals, a
// button) is the scan field's in the same way.
//
// F12, or the sheet's print button, prints the last sale again: its
// receipt as it first printed while no print of it has come out or waits in
// a printer's queue to come out, a duplicate once one has or does. Prints go one after another: the next
// is laid out once the last is handed over and, in the window, its outcome
// told. The window tells the outcome of each of the counter's prints, in
// order; one that did not print is said on the sheet when it is still up,
// else on the counter's line.
import { onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue'

import { useLanguage } from '../composables/useLanguage'
import { errorCode } from '../hub/call'
import { hubTicket, type TicketDto, type TicketTextLineDto } from '../hub/tickets'
import { PRINT_OUTCOME_EVENT } from '../shared/printFrame'
import { takesText } from './keys'

// The scan field as the sheet needs it (ScanField's handle).
interface Field {
  focused(): boolean
  text(): string
  set(value: string): void
}

// Only the window answers a receipt's print with its outcome.
const outcomesCome = () =>
  !!(globalThis as { webkit?: { messageHandlers?: Record<string, unknown> } }).webkit?.messageHandlers?.korvane

export function useCounterReceipt(o: {
  field: Ref<Field | undefined>
  takesInput: () => boolean // the counter is active, no payment open
  submitScan: (text: string) => void
  restIfIdle: () => void
  focusScan: () => void
  say: (error: string) => void // the counter's error line
  last: () => TicketDto | undefined // the last sale's receipt
}) {
  const { t, err } = useLanguage()
  const lines = ref<TicketTextLineDto[] | undefined>()
  const unprinted = ref(false) // the window said the sheet's print did not come out
  let carried: string | undefined // a scan's keys typed over the sheet
  let asking = 0 // receipts asked of the core, not yet printed
  let original = false // the lines shown are the sale's own receipt, no duplicate
  let originalFailed = false // the last sale's own receipt was seen not to print, nor to wait in a queue
  const told: boolean[] = [] // prints the window has yet to tell, oldest first: whether each is an original
  let toldAll: (() => void)[] = []
  let handedOver: (() => void) | undefined // the lines just given are printed, or gone
  let turn: Promise<void> = Promise.resolve()

  function close() {
    lines.value = undefined
    const notPrinted = unprinted.value
    if (notPrinted) o.say(t('ticket.not_printed'))
    unprinted.value = false
    // Not under a scan's first key, nor over the line saying the print failed.
    if (carried === undefined && !notPrinted) o.restIfIdle()
    o.focusScan()
  }
  function onStrayKey(e: KeyboardEvent) {
    if (!o.takesInput()) return
    const field = o.field.value
    if (field?.focused()) {
      carried = undefined
      return
    }
    const sheet = lines.value !== undefined
    // A space on a button is its click.
    const stray = !takesText(e.target) && e.key !== ' '
    if (!sheet && carried === undefined && !stray) return
    if (e.ctrlKey || e.altKey || e.metaKey) return
    if (e.key.length === 1) {
      carried = (carried ?? field?.text() ?? '') + e.key
      field?.set(carried)
      if (sheet && !unprinted.value) close()
      else if (!sheet) o.focusScan()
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

  const allTold = () => (told.length === 0 ? Promise.resolve() : new Promise<void>((done) => toldAll.push(done)))
  // In turn: `record` is read once the prints before it are over. A sale's
  // own receipt starts a sheet of its own; a print again of it leaves the
  // sheet not printed until the window says it printed.
  function print(record: () => TicketDto | undefined, fresh: boolean) {
    asking++
    turn = turn.then(async () => {
      try {
        await allTold()
        const ticket = record()
        if (!ticket) return
        const laid = await hubTicket(ticket)
        if (fresh) unprinted.value = false
        original = !ticket.duplicate
        const printed = new Promise<void>((done) => (handedOver = done))
        lines.value = laid
        await printed
      } catch (e) {
        o.say(err(errorCode(e)))
      } finally {
        asking--
      }
    })
    return turn
  }
  watch(lines, (now) => now || handedOver?.())

  // The sale's own receipt, as it is answered.
  function show(ticket: TicketDto) {
    originalFailed = false
    return print(() => ticket, true)
  }
  // F12 or the sheet's print button: the last sale again.
  function again() {
    return print(() => {
      const last = o.last()
      return last && { ...last, duplicate: !originalFailed }
    }, false)
  }

  // The sheet handed its lines over to print.
  function printing() {
    handedOver?.()
    handedOver = undefined
    if (outcomesCome()) told.push(original)
  }
  function onOutcome(e: Event) {
    const wasOriginal = told.shift()
    if (wasOriginal === undefined) return // not the counter's
    const detail = (e as CustomEvent<{ printed?: unknown; reason?: unknown }>).detail
    const printed = detail?.printed === true
    // Handed to a queue that holds it (a printer off, a scheduler gone
    // quiet): it comes out when the printer does, so a copy after it is a
    // duplicate. Refused, cancelled, or not sent behind another: nothing of
    // it will come out.
    const queued = printed || detail?.reason === 'held' || detail?.reason === 'unconfirmed'
    if (wasOriginal) originalFailed = !queued
    if (lines.value) unprinted.value = !printed
    else if (!printed) o.say(t('ticket.not_printed'))
    if (told.length === 0) {
      const waiting = toldAll
      toldAll = []
      for (const done of waiting) done()
    }
  }

  onMounted(() => {
    window.addEventListener('keydown', onStrayKey, true)
    window.addEventListener(PRINT_OUTCOME_EVENT, onOutcome)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', onStrayKey, true)
    window.removeEventListener(PRINT_OUTCOME_EVENT, onOutcome)
  })

  return {
    lines,
    unprinted,
    close,
    takeScan,
    show,
    again,
    printing,
    // No sheet up, none asked for, no scan typed over one, no print's outcome awaited.
    settled: () => !lines.value && carried === undefined && asking === 0 && told.length === 0,
  }
}
