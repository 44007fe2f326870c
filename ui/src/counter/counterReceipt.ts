// Keys typed over the receipt sheet, or where the focus is on no field that
// takes text. A scan while the receipt is up is the next customer's first
// article: its first key closes the sheet, and its keys go to the scan
// field until the field has the focus; its Enter scans. Nothing typed is
// lost, not even the keys the field took before the sheet opened over it. A
// sheet whose print did not come out stays up under a scan. A key typed
// while the focus is on no field that takes text (a click on the totals, a
// button) is the scan field's in the same way. Which sheet is up, and when,
// is the counter's machine's (machine.ts).
import { onBeforeUnmount, onMounted, type Ref } from 'vue'

import { takesText } from './keys'

// The scan field as the sheet needs it (ScanField's handle).
interface Field {
  focused(): boolean
  text(): string
  set(value: string): void
}

export function useSheetKeys(o: {
  field: Ref<Field | undefined>
  takesInput: () => boolean // the counter is active, no payment open
  sheet: () => { unprinted: boolean } | undefined // the sheet up
  close: () => void // the sheet gives way to a scan's first key
  submit: (text: string) => void
  focusScan: () => void
}) {
  let carried: string | undefined // a scan's keys typed over the sheet
  function onStrayKey(e: KeyboardEvent) {
    if (!o.takesInput()) return
    const field = o.field.value
    if (field?.focused()) {
      carried = undefined
      return
    }
    const sheet = o.sheet()
    // A space on a button is its click.
    const stray = !takesText(e.target) && e.key !== ' '
    if (!sheet && carried === undefined && !stray) return
    if (e.ctrlKey || e.altKey || e.metaKey) return
    if (e.key.length === 1) {
      carried = (carried ?? field?.text() ?? '') + e.key
      field?.set(carried)
      if (sheet && !sheet.unprinted) o.close()
      else if (!sheet) o.focusScan()
    } else if (e.key === 'Enter' && carried !== undefined) {
      const text = carried.trim()
      carried = undefined
      field?.set('')
      o.submit(text)
    } else return
    e.preventDefault()
    e.stopImmediatePropagation()
  }
  onMounted(() => window.addEventListener('keydown', onStrayKey, true))
  onBeforeUnmount(() => window.removeEventListener('keydown', onStrayKey, true))
  // A scan's keys typed over the sheet, its Enter not yet come.
  return { carrying: () => carried !== undefined }
}
