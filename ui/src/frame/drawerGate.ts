// The cash drawer as the frame follows it: polled every 10 s while someone
// is logged in, and asked again after each posting of this page that moves
// its cash (answers that started before a change of ours are dropped),
// the gate that asks for an opening while none is open, the close dialog,
// the Z report shown from a close until the user leaves it, and the line
// saying why the core refused a drawer change the screen asked for.
import { computed, onBeforeUnmount, ref, watch, type Ref } from 'vue'

import { setIfChanged } from '../composables/usePoll'
import { onCommandDone } from '../hub/call'
import { hubDrawer, type CashSessionDto, type SessionReportDto } from '../hub/drawer'
import type { SessionDto } from '../hub/staff'

// The postings that move the drawer's expected cash: sales and refunds,
// payments received and made, expenses, collections received.
const MOVES_CASH: ReadonlySet<string> = new Set([
  'hub_validate_sale',
  'hub_return_sale',
  'hub_receive_payment',
  'hub_pay_supplier',
  'hub_record_expense',
  'hub_receive_collection',
])

export function useDrawerGate(session: Ref<SessionDto | undefined>) {
  const drawer = ref<CashSessionDto | null | undefined>() // undefined: not known yet
  const closingDrawer = ref(false) // the close dialog is up
  const zReport = ref<SessionReportDto | undefined>() // shown from a close until the user leaves it
  const drawerAlert = ref('') // why the core refused a drawer change the screen asked for

  let drawerSeq = 0
  async function pollDrawer() {
    if (!session.value) return
    const seq = drawerSeq
    try {
      const answer = await hubDrawer()
      if (seq !== drawerSeq || !session.value) return
      if (!answer || answer.session !== drawer.value?.session) closingDrawer.value = false
      setIfChanged(drawer, answer)
    } catch {
      // the previous drawer stays
    }
  }
  let drawerTimer: ReturnType<typeof setInterval> | undefined
  watch(session, (s) => {
    clearInterval(drawerTimer)
    drawer.value = undefined
    closingDrawer.value = false
    zReport.value = undefined
    if (s) {
      void pollDrawer()
      drawerTimer = setInterval(pollDrawer, 10_000)
    }
  })
  const stopHearing = onCommandDone((name) => {
    if (MOVES_CASH.has(name)) void pollDrawer()
  })
  onBeforeUnmount(() => {
    clearInterval(drawerTimer)
    stopHearing()
  })

  // The gate: no drawer open, no Z report up.
  const askOpening = computed(() => session.value !== undefined && drawer.value === null && !zReport.value)

  function askClose() {
    drawerAlert.value = ''
    closingDrawer.value = true
  }
  function onOpened(opened: CashSessionDto) {
    drawerAlert.value = ''
    drawerSeq++
    drawer.value = opened
  }
  function onClosed(z: SessionReportDto) {
    drawerAlert.value = ''
    drawerSeq++
    closingDrawer.value = false
    drawer.value = null
    zReport.value = z
  }
  // The core holds another drawer than the screen: follow it at once, and say why.
  function onStale(text: string) {
    drawerAlert.value = text
    drawerSeq++
    closingDrawer.value = false
    void pollDrawer()
  }
  // A logout: an answer asked before it is not taken.
  function forget() {
    drawerSeq++
  }

  return { drawer, closingDrawer, zReport, drawerAlert, askOpening, askClose, onOpened, onClosed, onStale, forget }
}
