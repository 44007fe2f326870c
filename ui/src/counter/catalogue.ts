// The counter as the frame holds it: the catalogue loaded from the core for
// the logged-in member (the sample outside the shell), loaded again for
// another warehouse or a changed catalogue; the counter's machine over it
// (machine.ts), one a login, built from what that member's counter kept and
// run by its driver (driver.ts) against the core's commands, the keep and the
// printer; the orders handed over from the orders screen; and what a logout
// keeps of the member's counter (the held tickets) for their next login.
import { onBeforeUnmount, ref, shallowRef, watchEffect, type Ref } from 'vue'

import { useLanguage } from '../composables/useLanguage'
import { CONNECTION_LOST, errorCode, inShell, onCommandDone } from '../hub/call'
import { hubCounterVans, hubCustomerCredit, hubSnapshotText, hubValidateSale } from '../hub/counter'
import { hubCloseOrder } from '../hub/orders'
import { newCommandId } from '../hub/postings'
import type { SessionDto } from '../hub/staff'
import { hubTicket } from '../hub/tickets'
import type { CounterWarehouseDto } from '../hub/warehouses'
import { PRINT_OUTCOME_EVENT } from '../shared/printFrame'
import type { Tile } from '../shared/tiles'
import { counterModuleReady } from '../wasm/module'
import { CounterDriver, type Services } from './driver'
import { keptReady, pageStorage, readKept, writeKept } from './keep'
import { keepWriter, type KeepWriter } from './keepWriter'
import { CounterMachine, inProgress, type Catalogue, type Model } from './machine'
import { releaseOrder } from './order'
import { SAMPLE_NAMES, SAMPLE_SNAPSHOT } from './sample'
import { Counter, type OpenedCounter } from './session'
import { CHANGES_COUNTER } from './stale'
import { tilesNamed } from './tileOrder'
import type { Names, OrderForCounter } from './types'

// What the counter's screen draws of the catalogue besides the machine's model.
export interface CounterCatalogue {
  names: Names
  tiles: Tile[]
  generation: number // a new catalogue each load
}

// An order handed to the counter, with where the counter sold from before
// its van (undefined: it sells from there already).
export interface HandedOrder {
  order: OrderForCounter
  returnTo?: string | null
}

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

// A reload of the catalogue that lost its connection is asked again so many
// times, this far apart, before the counter goes on with the one it has.
const RELOAD_TRIES = 3
const RELOAD_AGAIN_MS = 1000

// Only the window answers a receipt's print with its outcome.
const outcomesCome = () => !!(globalThis as { webkit?: { messageHandlers?: Record<string, unknown> } }).webkit?.messageHandlers?.korvane

export function useCounterCatalogue(o: { session: Ref<SessionDto | undefined>; showCounter: () => void }) {
  const { t } = useLanguage()
  const shell = inShell()
  const storage = pageStorage()
  const { session } = o

  const catalogue = shallowRef<CounterCatalogue | undefined>()
  const model = shallowRef<Model | undefined>()
  const counter = shallowRef<CounterDriver | undefined>() // the machine of the login, and its driver
  const notKept = ref(false) // the last write of the keep could not be kept, and the cashier has not closed the line yet
  const loadFailure = ref<string | undefined>()
  const loading = ref(false)
  const vans = ref<CounterWarehouseDto[]>([])
  const vanNotice = ref(false)
  const handOver = ref<HandedOrder | undefined>()
  let waitingOrder: HandedOrder | undefined // handed over, waiting for its van's catalogue
  const demo = ref(!shell)
  let wanted: string | null = null // the warehouse asked for: a van's id, or null for the counter's own
  let cart: Counter | undefined // the session the machine sells from
  let owner = '' // whose counter it is
  let writer: KeepWriter | undefined
  let generation = 0
  let seq = 0

  const services: Services = {
    credit: async (customer) => (customer && shell ? await hubCustomerCredit(customer) : null),
    commandId: newCommandId,
    keep: (how) => (how === 'now' ? writer?.keep() : writer?.soon()),
    kept: () => writer?.settled() ?? Promise.resolve(true),
    send: hubValidateSale,
    layout: hubTicket,
    print: () => false, // the screen's, while it is up
    quiet: () => Promise.resolve(),
    closeOrder: (id, served) => hubCloseOrder(id, { served }),
    releaseOrder,
    reload: () => void loadCatalogue(),
    sellFrom(van, refused) {
      wanted = van
      vanNotice.value = refused
      void loadCatalogue()
    },
    field: () => undefined,
    typing: () => false,
    focus: () => undefined,
    code: errorCode,
  }

  function catalogueOf(opened: OpenedCounter, sellFrom: string | null): Catalogue {
    const names = toNames(opened.answer.names)
    const tiles = opened.tiles
    catalogue.value = { names, tiles, generation: ++generation }
    demo.value = opened.answer.demo
    return {
      cart: opened.counter,
      version: opened.answer.version,
      warehouse: opened.answer.warehouse,
      sellFrom,
      named: (text) => tilesNamed(tiles, names, text).map((tile) => tile.barcode),
      nameOf: (product) => names[product],
    }
  }

  // The machine of this login, built from what its counter kept.
  function begin(next: Catalogue) {
    owner = session.value?.user ?? ''
    const machine = new CounterMachine(
      next,
      { shell, outcomes: outcomesCome(), now: () => Date.now() },
      owner ? readKept(storage, owner) : undefined,
    )
    writer = keepWriter(storage, () => owner, () => machine.kept(), (v) => (notKept.value = v))
    const driver = new CounterDriver(machine, services, (m) => (model.value = m))
    counter.value = driver
    model.value = machine.model
    driver.start()
  }

  // The counter shown stays until the new catalogue is in; what the cashier
  // gives meanwhile waits in the machine for it. A load that fails leaves
  // the counter on the catalogue it has.
  async function loadCatalogue(tries = 0) {
    const mine = ++seq
    const van = wanted
    loading.value = true
    counter.value?.give('reloading')
    const failed = (code: string) => {
      const driver = counter.value
      if (!driver) {
        loadFailure.value = code
        return
      }
      // The page going away cuts its loads short before it says it goes:
      // the codes waiting for the catalogue are not done on the old one
      // then, but kept for the next page. A door truly gone is asked again.
      if (code === CONNECTION_LOST && tries < RELOAD_TRIES) {
        setTimeout(() => {
          if (mine === seq) void loadCatalogue(tries + 1)
        }, RELOAD_AGAIN_MS)
        return
      }
      wanted = driver.model.sellFrom
      driver.give('reloadFailed')
    }
    try {
      try {
        const rows = await hubCounterVans()
        if (mine === seq) vans.value = rows
      } catch {
        if (mine === seq) vans.value = []
      }
      if (mine !== seq) return
      let answer
      try {
        answer = await hubSnapshotText(van)
      } catch (e) {
        if (mine !== seq) return
        const code = errorCode(e)
        if (van !== null && code === 'unknown') {
          if (waitingOrder?.order.van_id === van) releaseOrder(waitingOrder.order.id)
          waitingOrder = undefined
          wanted = null
          vanNotice.value = true
          queueMicrotask(() => void loadCatalogue())
        } else failed(code)
        return
      }
      try {
        // The machine is built from what the station kept: read first.
        await Promise.all([counterModuleReady(), keptReady()])
      } catch (e) {
        if (mine === seq) failed(errorCode(e))
        return
      }
      if (mine !== seq || !session.value) return
      let opened: OpenedCounter
      const start = performance.now()
      try {
        opened = Counter.fromAnswer(answer)
      } catch (e) {
        failed(errorCode(e))
        return
      }
      const next = catalogueOf(opened, van)
      // The "counter catalogue" measure, for the benchmarks.
      performance.measure('counter catalogue', { start })
      const old = cart
      cart = opened.counter
      if (counter.value) counter.value.give({ catalogue: next })
      else begin(next)
      old?.free()
      if (waitingOrder && (waitingOrder.order.van_id ?? null) === van) {
        handOver.value = waitingOrder
        waitingOrder = undefined
      }
    } finally {
      if (mine === seq) loading.value = false
    }
  }
  watchEffect(() => {
    if (shell && session.value && !counter.value && loadFailure.value === undefined && !loading.value) void loadCatalogue()
  })
  if (!shell) {
    const opened = Counter.fromAnswer(JSON.stringify({ snapshot: SAMPLE_SNAPSHOT, names: SAMPLE_NAMES, version: 0, demo: true }))
    cart = opened.counter
    begin(catalogueOf(opened, null))
  }

  // What this page posts reaches its own counter: after a posting that moves
  // stock or changes the catalogue, the counter takes the books' new state
  // once it is shown with nothing under way (its held tickets carried over).
  const stopHearing = onCommandDone((name) => {
    if (CHANGES_COUNTER.has(name)) counter.value?.give('stale')
  })
  // The window's outcome of each receipt's print, in order.
  const onOutcome = (e: Event) => {
    const detail = (e as CustomEvent<{ printed?: unknown; reason?: unknown }>).detail
    counter.value?.give({ outcome: { printed: detail?.printed === true, reason: detail?.reason } })
  }
  // The page going away (a reload, F5): what waits is kept as it is for the
  // next page to do, not done here, where its answers would be lost with the page.
  const onPageHide = () => {
    counter.value?.give({ stop: true })
    writer?.flush()
  }
  const onPageShow = (e: PageTransitionEvent) => {
    if (e.persisted) counter.value?.give({ stop: false }) // back from the cache, the same page
  }
  const onHidden = () => {
    if (document.visibilityState === 'hidden') writer?.flush()
  }
  window.addEventListener(PRINT_OUTCOME_EVENT, onOutcome)
  window.addEventListener('pagehide', onPageHide)
  window.addEventListener('pageshow', onPageShow)
  document.addEventListener('visibilitychange', onHidden)
  onBeforeUnmount(() => {
    stopHearing()
    window.removeEventListener(PRINT_OUTCOME_EVENT, onOutcome)
    window.removeEventListener('pagehide', onPageHide)
    window.removeEventListener('pageshow', onPageShow)
    document.removeEventListener('visibilitychange', onHidden)
  })

  // The counter on screen again, or away (its dialogs go with it).
  function shown(on: boolean) {
    counter.value?.give({ shown: on })
  }
  // A van chosen on the counter's select.
  function sellFrom(van: string | null) {
    wanted = van
    vanNotice.value = false
    void loadCatalogue()
  }
  // An order from the orders screen: sold at the counter, from its van when
  // it has one, and the counter back where it sold from once the order ends.
  function takeOrder(order: OrderForCounter) {
    o.showCounter()
    const from = counter.value?.model.sellFrom ?? null
    if (order.van_id && order.van_id !== from) {
      waitingOrder = { order, returnTo: from }
      wanted = order.van_id
      void loadCatalogue()
    } else handOver.value = { order }
  }
  const problem = () => {
    const code = loadFailure.value
    if (code === undefined) return ''
    if (code === 'pack') return t('catalogue.no_pack')
    if (code === 'login') return t('err.login')
    return t('catalogue.failed')
  }

  // The counter of this login put away: what it keeps stays in the keep, for
  // the member's next login; nothing more is written.
  function putAway() {
    writer?.flush()
    writer?.drop()
    writer = undefined
    seq++
    loading.value = false
    counter.value = undefined
    model.value = undefined
    catalogue.value = undefined
    cart?.free()
    cart = undefined
    loadFailure.value = undefined
    wanted = null
    vans.value = []
    vanNotice.value = false
    if (waitingOrder) releaseOrder(waitingOrder.order.id)
    waitingOrder = undefined
    handOver.value = undefined
    notKept.value = false
    owner = ''
  }
  // A logout keeps the member's held tickets for their next login; nothing
  // else of the counter (the cart is empty: a sale in progress refuses the
  // logout) comes back.
  function logout() {
    const driver = counter.value
    writer?.flush()
    writer?.drop()
    if (driver && owner) {
      const kept = driver.machine.kept()
      writeKept(storage, owner, { warehouse: kept.warehouse, cart: { lines: [], customer: null }, held: kept.held })
    }
    putAway()
  }

  return {
    catalogue,
    model,
    counter,
    notKept,
    vans,
    vanNotice,
    handOver,
    demo,
    problem,
    busy: () => (model.value ? inProgress(model.value) : false),
    shown,
    sellFrom,
    takeOrder,
    putAway,
    logout,
  }
}
