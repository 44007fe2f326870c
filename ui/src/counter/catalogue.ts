// The counter's catalogue as the frame holds it, with the counter session
// built over it and the carts that session keeps: loaded from the core for
// the logged-in user (the sample outside the shell), loaded again for
// another warehouse, a changed catalogue or a new login; taken afresh in
// place after this page's own postings, its cart and held tickets carried
// over and what the cashier gives meanwhile held for the new screen; the
// orders handed over from the orders screen; and what a logout forgets.
import { computed, nextTick, onBeforeUnmount, ref, shallowRef, watchEffect, type Ref } from 'vue'

import { useLanguage } from '../composables/useLanguage'
import { errorCode, inShell, onCommandDone } from '../hub/call'
import { hubCounterVans, hubSnapshotText } from '../hub/counter'
import type { SessionDto } from '../hub/staff'
import type { CounterWarehouseDto } from '../hub/warehouses'
import type { Tile } from '../shared/tiles'
import { counterModuleReady } from '../wasm/module'
import { forgetKept, heldOf, pageStorage, rebuild, ticketOf, type KeptCounter } from './keep'
import type { CounterInput } from './keys'
import { releaseOrder } from './order'
import { SAMPLE_NAMES, SAMPLE_SNAPSHOT } from './sample'
import { Counter } from './session'
import { CHANGES_COUNTER } from './stale'
import type { AttachedOrder, Names, OrderForCounter } from './types'

export interface CounterCatalogue {
  counter: Counter
  names: Names
  tiles: Tile[]
  version: number
  generation: number // a new counter session each load
}

// What the frame asks of the counter's screen it shows.
export interface CounterScreenHandle {
  takeScan(code: string): boolean // a code the window took out of one of its dialogs
  atRest(): boolean // nothing under way that a new session would drop
  scanText(): string // the scan field's text, digits held back included
}

type Carts = Pick<KeptCounter, 'cart' | 'held'>

// In place: a catalogue's names are tens of thousands of keys, a second
// object of them costs as much again.
function toNames(pairs: Record<string, [string, string]>): Names {
  const names = pairs as unknown as Names
  for (const id in pairs) {
    const [fr, ar] = pairs[id]
    names[id] = { fr, ar }
  }
  return names
}

export function useCounterCatalogue(o: {
  session: Ref<SessionDto | undefined>
  saleInProgress: Ref<boolean> // set by the counter screen
  screen: Ref<CounterScreenHandle | undefined>
  showCounter: () => void
}) {
  const { t } = useLanguage()
  const shell = inShell()
  const { session, saleInProgress } = o

  const catalogue = shallowRef<CounterCatalogue | undefined>()
  const loadFailure = ref<string | undefined>()
  const loading = ref(false)
  const vans = ref<CounterWarehouseDto[]>([])
  const sellFromWarehouse = ref<string | null>(null) // a van's id, or null for the counter's own
  const vanNotice = ref(false)
  const catalogueNotice = ref(false)
  const attachedOrder = ref<AttachedOrder | undefined>()
  const handOver = ref<OrderForCounter | undefined>()
  let waitingOrder: OrderForCounter | undefined // handed over, waiting for its van's catalogue
  const demo = ref(!shell)
  let generation = 0
  let catalogueSeq = 0
  let counterStale = false // this page posted what the loaded catalogue does not hold
  // A newer catalogue being fetched while the counter shows the one it has:
  // what the cashier types meanwhile is held here in order, with the scan
  // field's text at the swap, for the screen that shows the new one.
  const refreshing = ref(false)
  const heldInput = shallowRef<CounterInput[]>([])
  const handedScan = ref('')

  // The snapshot answer as received goes to the counter module whole: a
  // catalogue of 100,000 products is never parsed by the page. Answers whether
  // the books are the demonstration's; the time taken is left as the "counter
  // catalogue" measure for benchmarks.
  function setCatalogue(answer: string | Uint8Array, keep?: Carts): boolean {
    const start = performance.now()
    const { counter, answer: rest, tiles } = Counter.fromAnswer(answer)
    if (keep) rebuild(counter, keep)
    dropCatalogue()
    catalogue.value = { counter, names: toNames(rest.names), tiles, version: rest.version, generation: ++generation }
    performance.measure('counter catalogue', { start })
    return rest.demo
  }
  function dropCatalogue() {
    const old = catalogue.value
    catalogue.value = undefined
    saleInProgress.value = false
    old?.counter.free()
  }

  // refresh: the counter shown stays until the new catalogue is in, then the
  // cart and held tickets it has then go into the new session; a load that
  // fails, or that finds the counter in a sale, leaves it as it is, to be
  // taken at the next rest.
  async function loadCatalogue(refresh = false) {
    const seq = ++catalogueSeq
    loading.value = true
    refreshing.value = refresh
    counterStale = false // what is posted from here on comes after this snapshot
    const failed = (code: string) => {
      if (refresh) counterStale = true
      else loadFailure.value = code
    }
    try {
      try {
        const rows = await hubCounterVans()
        if (seq === catalogueSeq) vans.value = rows
      } catch {
        if (seq === catalogueSeq) vans.value = []
      }
      if (seq !== catalogueSeq) return
      const van = sellFromWarehouse.value
      let answer
      try {
        answer = await hubSnapshotText(van)
      } catch (e) {
        if (seq !== catalogueSeq) return
        const code = errorCode(e)
        if (van !== null && code === 'unknown') {
          if (waitingOrder?.van_id === van) releaseOrder(waitingOrder.id)
          waitingOrder = undefined
          sellFrom(null, true)
        } else failed(code)
        return
      }
      try {
        await counterModuleReady()
      } catch (e) {
        if (seq === catalogueSeq) failed(errorCode(e))
        return
      }
      if (seq !== catalogueSeq || !session.value) return
      let keep: Carts | undefined
      if (refresh) {
        const screen = o.screen.value
        const old = catalogue.value
        if (!old || !screen?.atRest()) {
          counterStale = true
          return
        }
        const state = old.counter.state()
        keep = { cart: ticketOf(state.view.lines, state.customer), held: heldOf(old.counter) }
        handedScan.value = screen.scanText()
      }
      try {
        demo.value = setCatalogue(answer, keep)
      } catch (e) {
        handedScan.value = ''
        failed(errorCode(e))
        return
      }
      if (attachedOrder.value) {
        releaseOrder(attachedOrder.value.id)
        attachedOrder.value = undefined
      }
      if (waitingOrder && (waitingOrder.van_id ?? null) === van) {
        handOver.value = waitingOrder
        waitingOrder = undefined
      }
    } finally {
      if (seq === catalogueSeq) {
        loading.value = false
        refreshing.value = false
      }
    }
  }
  watchEffect(() => {
    if (shell && session.value && !catalogue.value && loadFailure.value === undefined && !loading.value) void loadCatalogue()
  })
  if (!shell) setCatalogue(JSON.stringify({ snapshot: SAMPLE_SNAPSHOT, names: SAMPLE_NAMES, version: 0, demo: true }))

  // Drops the catalogue and any load in flight; the shell loads it again.
  function reloadCatalogue() {
    catalogueSeq++
    loading.value = false
    refreshing.value = false
    dropCatalogue()
    loadFailure.value = undefined
  }

  // What this page posts reaches its own counter: after a posting that moves
  // stock or changes the catalogue, the counter shown again with no sale in
  // progress takes the books' new state. Its held tickets (and a customer
  // chosen for the next one) are carried into the new session; a sale in
  // progress keeps its lines and the old state until it ends. The counter
  // stays on screen, scan field and all, until the new state is in: what is
  // typed meanwhile waits for it (`heldInput`), so no key is lost.
  const stopHearing = onCommandDone((name) => {
    if (CHANGES_COUNTER.has(name)) counterStale = true
  })
  onBeforeUnmount(stopHearing)
  function refreshCounter() {
    if (!counterStale || !catalogue.value || saleInProgress.value || refreshing.value) return
    void loadCatalogue(true)
  }
  // The cashier emptied the cart: once the counter has said so to the shell
  // (its busy flag), what was held back for its sale is taken.
  function onCounterRest() {
    void nextTick(refreshCounter)
  }
  function holdInput(input: CounterInput) {
    heldInput.value = [...heldInput.value, input]
  }
  function inputTaken() {
    heldInput.value = []
    handedScan.value = ''
  }
  function sellFrom(van: string | null, refused: boolean) {
    sellFromWarehouse.value = van
    vanNotice.value = refused
    reloadCatalogue()
  }
  function onCatalogueChanged() {
    catalogueNotice.value = true
    reloadCatalogue()
  }
  // An order from the orders screen: sold at the counter, from its van when it has one.
  function takeOrder(order: OrderForCounter) {
    o.showCounter()
    if (order.van_id && order.van_id !== sellFromWarehouse.value) {
      waitingOrder = order
      sellFrom(order.van_id, false)
    } else handOver.value = order
  }
  const problem = computed(() => {
    const code = loadFailure.value
    if (code === undefined) return ''
    if (code === 'pack') return t('catalogue.no_pack')
    if (code === 'login') return t('err.login')
    return t('catalogue.failed')
  })

  // A logout drops the counter's session and its held tickets: nothing of it
  // comes back at the next login.
  function forgetLogin(user: string | undefined) {
    if (user !== undefined) forgetKept(pageStorage(), user)
    reloadCatalogue()
    sellFromWarehouse.value = null
    vans.value = []
    vanNotice.value = false
    catalogueNotice.value = false
    waitingOrder = undefined
    if (attachedOrder.value) releaseOrder(attachedOrder.value.id)
    attachedOrder.value = undefined
    inputTaken()
  }

  return {
    catalogue,
    vans,
    sellFromWarehouse,
    vanNotice,
    catalogueNotice,
    attachedOrder,
    handOver,
    demo,
    problem,
    refreshing,
    heldInput,
    handedScan,
    refreshCounter,
    onCounterRest,
    holdInput,
    inputTaken,
    sellFrom,
    onCatalogueChanged,
    takeOrder,
    forgetLogin,
  }
}
