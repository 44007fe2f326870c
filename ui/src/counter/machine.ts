// The counter's events in one place. Whatever the counter is doing (at rest,
// paying, sending a sale, answered with its receipt on the way, refused,
// taking a newer catalogue, showing a receipt's sheet, or holding a sale sent
// before a restart), an event that comes (a scan, a key, the books' answer,
// each refusal, a lost answer, a catalogue change, a print's outcome, a stop)
// is decided here: `give` answers the effects to run (write the keep, ask for
// a command id, send the sale, lay a receipt out and print it, fetch the
// catalogue), and their outcomes come back as events. The screen draws
// `model` and runs the effects (driver.ts); nothing here knows the page.
//
// The cart itself is the core's counter session (session.ts): the machine
// applies the cashier's events to it and keeps the held tickets beside it.
import type { Checkout, CreditDto, SaleCommand, SalePostedDto, Tender } from '../hub/counter'
import type { TicketDto, TicketTextLineDto } from '../hub/tickets'
import { hasLetter } from '../shared/search'
import { heldAfter, ticketOf, type KeptCounter, type KeptOrder, type KeptTicket } from './keep'
import { clampSelection, counterKey, inputCode, scannedLine, type CounterInput } from './keys'
import { buildSaleCommand, isSaleRefusal, neverPosted, saleDate, stockFigures } from './sale'
import type { Answer, Event } from './session'
import type { CartLine, CartView, CounterState, OrderForCounter } from './types'

// The counter session as the machine uses it (session.ts's Counter).
export interface Cart {
  apply(event: Event): Answer<CounterState>
  state(): CounterState
  checkout(): Answer<Checkout>
  reset(): void
  takeStock(onHand: readonly [string, string][]): boolean
  stockOut(): ReadonlyMap<string, boolean>
}

// A catalogue the counter sells from: its session, and what of it the rules read.
export interface Catalogue {
  cart: Cart
  version: number // the catalogue version the sale carries
  warehouse: string | undefined // the id of the warehouse whose stock the snapshot holds
  sellFrom: string | null // the van the counter sells from, null for its own warehouse
  named(text: string): string[] // the barcodes of the tiles whose names the text matches
  nameOf(product: string): { fr: string; ar: string } | undefined
}

// What the machine asks of the world it runs in.
export interface Setting {
  shell: boolean // commands reach a core (outside, the sample sells nothing)
  outcomes: boolean // the window tells each receipt print's outcome
  now(): number // Unix ms
}

// A text the screen words in the page's language: plain text, a dictionary
// key with its values, a refusal's own words, a sale's failure, a sale that
// could not be sent, or an order's notice.
export type Part =
  | string
  | { key: string; vars?: Readonly<Record<string, Text>> }
  | { err: string }
  | { sale: string }
  | { sendFailed: string }
  | { order: OrderForCounter; matched: boolean }
export type Text = readonly Part[]

export type Phase = 'rest' | 'paying' | 'sending' | 'answered' | 'refused' | 'reloading' | 'sheet' | 'pending'

// The sale from F10 on.
export type Sale =
  | { at: 'none' }
  | { at: 'starting'; checkout: Checkout; customer: string | null; view: CartView } // the customer's credit asked
  | { at: 'paying'; checkout: Checkout; customer: string | null; view: CartView; credit: CreditDto | null }
  | { at: 'numbering'; checkout: Checkout; payments: Tender[] } // its command id asked
  | { at: 'keeping'; command: SaleCommand; resent: boolean } // written to the keep, the write not yet settled
  | { at: 'sending'; command: SaleCommand; resent: boolean } // sent, not yet answered
  | { at: 'pending'; command: SaleCommand } // sent, its answer never seen: F10 sends it again

// A line a catalogue change took off a ticket or priced again.
export interface Repriced {
  ticket: number // 0 the open ticket, n the n-th held one
  product: string
  level: string
  name: { fr: string; ar: string } | undefined // as the catalogue before the change named it
  was?: string // the unit price before, for a line priced again
  now?: string // its unit price now; absent: the line is off the ticket
}

// A print asked for: the sale's own receipt as it is answered, or F12's.
type Print = 'own' | 'again'

export interface Model {
  view: CounterState // the cart as the session last answered it
  held: readonly KeptTicket[] // in the cart's order: F9 resumes the first
  selected: number
  error?: Text // wins over the notice
  notice?: Text
  saleShown: boolean // the notice names the last sale: F10 on the empty ticket does nothing
  refused?: string // the last sale's refusal, said until the ticket changes
  catalogueNotice?: string // why the catalogue was taken again under a sale ("catalogue_changed", "free"), said until the next sale
  sale: Sale
  receipt?: TicketDto // the receipt of the sale on its way, waiting for its number
  answered: boolean // posted, its receipt not out yet: what is given for the next customer waits for it
  waiting: readonly CounterInput[] // given while the counter could not take it, in order
  reloading: boolean // a newer catalogue on its way: what is given waits for it
  stale: boolean // the books hold what the loaded catalogue does not: taken at the next rest
  shown: boolean // the counter is on screen
  leaving: boolean // the page goes away: what waits is kept for the next page, not done here
  repriced: readonly Repriced[] // what the last catalogue change did to the tickets
  changedTotal?: { was: string; now: string } // the open ticket's total before and after it
  order?: KeptOrder
  returnTo?: string | null // where the counter sold from before the attached order's van
  last?: TicketDto // what F12 prints again
  prints: readonly Print[] // asked, laid out one after another
  printing?: { what: Print; step: 'layout' | 'sheet' | 'direct'; original: boolean; number: string }
  sheet?: { lines: TicketTextLineDto[]; unprinted: boolean; number: string }
  told: readonly { original: boolean; number: string }[] // prints whose outcome the window has yet to tell, oldest first
  originalFailed: boolean // the last sale's own receipt was seen not to print, nor to wait in a queue
  notPrinted?: string // the number of a sale whose receipt did not come out, said until one does
  stockOut: ReadonlyMap<string, boolean> // the tiles' stock since the snapshot
  warehouse: string | undefined
  sellFrom: string | null
  generation: number // a new catalogue each
}

export type Effect =
  | { keep: 'now' | 'soon' } // write what the counter keeps: at once, or once the frame showing it is drawn
  | { ask: 'payment'; customer: string | null } // the customer list and the customer's credit
  | { ask: 'commandId' }
  | { ask: 'kept' } // the keep's writes so far settled
  | { send: SaleCommand }
  | { layout: TicketDto }
  | { print: TicketTextLineDto[] } // printed as it is, no sheet
  | { closeOrder: string; served: string }
  | { releaseOrder: string }
  | { reload: true } // the books' catalogue asked for, for the warehouse sold from
  | { sellFrom: string | null; refused: boolean }
  | { field: string } // the scan field given this text
  | { focus: true }

export type CounterEvent =
  | { input: CounterInput } // what the cashier gives: a scan, a key, a cart event
  | { select: number } // a line clicked
  | { order: OrderForCounter; customer: string | undefined; returnTo?: string | null } // handed over, its customer matched
  | { credit: CreditDto | null }
  | { creditFailed: string }
  | 'cancel' // the payment dialog closed
  | { pay: { payments: Tender[]; receipt: TicketDto } } // the payment confirmed, its receipt made
  | { commandId: string }
  | { commandIdFailed: string }
  | { kept: boolean }
  | { posted: SalePostedDto }
  | { failed: string } // the sale's send failed or was refused, with the code
  | { closeFailed: string } // the served order could not be closed
  | { laid: TicketTextLineDto[]; typing: boolean } // typing: a scan is being typed into the field
  | { layoutFailed: string }
  | 'printing' // the lines just laid out went to print
  | 'printDropped' // they could not go to print
  | { outcome: { printed: boolean; reason?: unknown } }
  | { sheetClosed: { typed: boolean } } // typed: by a scan's first key
  | 'notPrintedSeen'
  | { shown: boolean }
  | 'stale'
  | 'reloading'
  | { catalogue: Catalogue }
  | 'reloadFailed'
  | { stop: boolean } // the page goes away (true) or comes back from the cache (false)
  | { say: Text } // the screen's own refusal of what the cashier typed (an unreadable count)
  | 'catalogueNoticeSeen'

export interface Step {
  effects: Effect[]
  taken: boolean // an input was taken: done, or kept for later
}

// The sale's command, once it has one.
const commandOf = (sale: Sale): SaleCommand | undefined => ('command' in sale ? sale.command : undefined)
// From F10 until the sale is answered, or its payment dropped.
const underWay = (sale: Sale) => sale.at !== 'none' && sale.at !== 'pending'
const toMoney = (text: string) => Number(text)

export function phaseOf(m: Model): Phase {
  if (m.reloading) return 'reloading'
  switch (m.sale.at) {
    case 'starting':
    case 'paying':
      return 'paying'
    case 'numbering':
    case 'keeping':
    case 'sending':
      return 'sending'
    case 'pending':
      return 'pending'
  }
  if (m.answered) return 'answered'
  if (m.sheet) return 'sheet'
  if (m.refused) return 'refused'
  return 'rest'
}

// A sale in progress: what a logout, a drawer's close or a change of
// language must not drop.
export const inProgress = (m: Model) => m.view.view.lines.length > 0 || m.sale.at !== 'none' || m.waiting.length > 0

// Pending or being sent: the ticket is locked.
export const locked = (m: Model) => m.sale.at === 'pending' || m.sale.at === 'numbering' || m.sale.at === 'keeping' || m.sale.at === 'sending'

export class CounterMachine {
  private m: Model
  private cat: Catalogue
  private out: Effect[] = []
  private keepAsked: 'now' | 'soon' | undefined
  private replaying = false // what waited is being done again
  // Held tickets of another warehouse, put aside while the counter sells
  // from a van for an order, and back with that warehouse.
  private aside = new Map<string | null, KeptTicket[]>()

  constructor(
    catalogue: Catalogue,
    private readonly setting: Setting,
    kept?: KeptCounter,
  ) {
    this.cat = catalogue
    const here = kept !== undefined && kept.warehouse === catalogue.sellFrom
    const held = here ? rebuildInto(catalogue.cart, kept.cart, kept.held).held : []
    const pending = kept?.pending
    this.m = {
      view: catalogue.cart.state(),
      held,
      selected: 0,
      notice: kept?.last && !pending ? [{ key: 'sale.validated' }, ' ', kept.last.number] : undefined,
      saleShown: false,
      sale: pending ? { at: 'pending', command: pending } : { at: 'none' },
      receipt: pending ? kept?.receipt : undefined,
      answered: false,
      waiting: here ? (kept.waiting ?? []) : [],
      reloading: false,
      stale: false,
      shown: true,
      leaving: false,
      repriced: [],
      order: here ? kept.order : undefined,
      last: kept?.last,
      prints: [],
      told: [],
      originalFailed: false,
      stockOut: new Map(catalogue.cart.stockOut()),
      warehouse: catalogue.warehouse,
      sellFrom: catalogue.sellFrom,
      generation: 0,
    }
  }

  get model(): Model {
    return this.m
  }
  get catalogue(): Catalogue {
    return this.cat
  }

  // What the counter keeps across a reload or a stop of the window.
  kept(): KeptCounter {
    const m = this.m
    const command = commandOf(m.sale)
    return {
      warehouse: this.cat.sellFrom,
      cart: ticketOf(m.view.view.lines, m.view.customer),
      held: [...m.held],
      pending: command,
      receipt: command ? m.receipt : undefined,
      last: m.last,
      order: m.order,
      waiting: [...m.waiting],
    }
  }

  // The first steps once the screen is up: a sale sent before the reload,
  // its answer never seen, is sent again with the same command (the books
  // answer it from its receipt); else what waited is done.
  start(): Effect[] {
    return this.run(() => {
      this.keepAsked = 'now'
      if (this.m.sale.at === 'pending') this.resend()
      else this.replay()
    }).effects
  }

  // Nothing under way that a newer catalogue or another warehouse would drop.
  atRest(): boolean {
    const m = this.m
    return m.sale.at === 'none' && !m.order && !m.answered && !m.sheet && !m.printing && m.prints.length === 0 && m.told.length === 0
  }

  give(event: CounterEvent): Step {
    return this.run(() => this.on(event))
  }

  private run(body: () => boolean | void): Step {
    this.out = []
    this.keepAsked = undefined
    const taken = body() !== false
    const effects = this.out
    if (this.keepAsked) effects.unshift({ keep: this.keepAsked })
    this.out = []
    return { effects, taken }
  }

  // `keep`: how the change is written to the keep; 'none' for what the keep does not hold.
  private set(change: Partial<Model>, keep: 'now' | 'soon' | 'none' = 'now') {
    this.m = { ...this.m, ...change }
    if (keep === 'now' || (keep === 'soon' && this.keepAsked === undefined)) this.keepAsked = keep
  }
  private effect(e: Effect) {
    this.out.push(e)
  }
  private say(error: Text | undefined) {
    this.set({ error }, 'none')
  }

  private on(event: CounterEvent): boolean | void {
    if (typeof event === 'string') {
      switch (event) {
        case 'cancel':
          return this.cancelPayment()
        case 'printing':
          return this.handedOver(true)
        case 'printDropped': {
          const number = this.m.printing?.number
          this.handedOver(false)
          return this.set({ notPrinted: number }, 'none')
        }
        case 'notPrintedSeen':
          return this.set({ notPrinted: undefined }, 'none')
        case 'catalogueNoticeSeen':
          return this.set({ catalogueNotice: undefined }, 'none')
        case 'stale':
          this.set({ stale: true }, 'none')
          return this.reloadIfIdle()
        case 'reloading':
          return this.set({ reloading: true }, 'none')
        case 'reloadFailed':
          this.set({ reloading: false }, 'none')
          return this.replay()
      }
    }
    if ('input' in event) return this.take(event.input)
    if ('say' in event) return this.say(event.say)
    if ('select' in event) return this.set({ selected: clampSelection(event.select, this.m.view.view.lines.length) }, 'none')
    if ('order' in event) return this.loadOrder(event.order, event.customer, event.returnTo)
    if ('credit' in event) return this.paymentOpens(event.credit)
    if ('creditFailed' in event) {
      if (this.m.sale.at !== 'starting') return
      this.set({ sale: { at: 'none' }, error: [{ err: event.creditFailed }] })
      return this.replay()
    }
    if ('pay' in event) return this.confirm(event.pay.payments, event.pay.receipt)
    if ('commandId' in event) return this.numbered(event.commandId)
    if ('commandIdFailed' in event) {
      if (this.m.sale.at !== 'numbering') return
      this.set({ sale: { at: 'none' }, receipt: undefined, error: [{ sendFailed: event.commandIdFailed }] })
      this.effect({ focus: true })
      return this.replay()
    }
    if ('kept' in event) {
      const sale = this.m.sale
      if (sale.at !== 'keeping') return
      this.set({ sale: { at: 'sending', command: sale.command, resent: sale.resent } }, 'none')
      this.effect({ send: sale.command })
      return
    }
    if ('posted' in event) return this.posted(event.posted)
    if ('failed' in event) return this.failed(event.failed)
    if ('closeFailed' in event) {
      const number = this.m.last?.number ?? ''
      return this.set({ notice: [{ key: 'sale.validated' }, ' ', number, ' · ', { key: 'orders.not_closed' }] }, 'none')
    }
    if ('laid' in event) return this.laid(event.laid, event.typing)
    if ('layoutFailed' in event) {
      this.say([{ err: event.layoutFailed }])
      return this.handedOver(false)
    }
    if ('outcome' in event) return this.outcome(event.outcome.printed, event.outcome.reason)
    if ('sheetClosed' in event) return this.closeSheet(event.sheetClosed.typed)
    if ('shown' in event) {
      this.set({ shown: event.shown }, 'none')
      if (event.shown) return this.reloadIfIdle()
      // Its dialogs go with the screen: a payment cancelled, the cart kept, and the sheet closed.
      if (this.m.sale.at === 'starting' || this.m.sale.at === 'paying') this.cancelPayment()
      if (this.m.sheet) this.closeSheet(true)
      return
    }
    if ('catalogue' in event) return this.swap(event.catalogue)
    if ('stop' in event) {
      this.set({ leaving: event.stop }, 'none')
      if (!event.stop) this.replay()
      return
    }
  }

  // ---- the cashier's input ----

  // Done now, or kept for when the counter can: while a newer catalogue is
  // on its way, and from F10 until the sale is answered and its receipt
  // out. False when it was refused (the error line says why).
  private take(input: CounterInput): boolean {
    const m = this.m
    if (m.leaving) return false
    const isF10 = 'key' in input && input.key === 'F10'
    if (m.reloading || underWay(m.sale) || m.answered) {
      // The payment dialog takes the keys typed now; what waited and came
      // after the F10 that opened it waits on for its sale.
      if (m.sale.at === 'paying' && !this.replaying) return false
      // F10 while the sale goes does nothing; after codes given meanwhile, it pays for them.
      if (isF10 && !m.reloading && m.waiting.length === 0) return true
      this.set({ waiting: [...m.waiting, input] })
      return true
    }
    if ('scan' in input) return this.scan(input.scan)
    if ('key' in input) {
      // The sheet takes F12 itself; any other key given for the ticket
      // (F10 waiting for its sale) goes to it once the sheet is out of the way.
      if (m.sheet && input.key !== 'F12') this.closeSheet(true)
      return this.key(input.key)
    }
    return this.apply(input.event)
  }

  // A scanner types the code and Enter; a name is matched against the tiles.
  private scan(text: string): boolean {
    if (text === '') return true
    if (this.m.sheet && !this.m.sheet.unprinted) this.closeSheet(true)
    if (hasLetter(text)) {
      const found = this.cat.named(text)
      if (found.length > 1) {
        this.say([{ key: 'tiles.several' }])
        this.effect({ field: text }) // kept, so the cashier touches the right tile
        return false
      }
      if (found.length === 1) return this.apply({ scan: found[0] })
    }
    return this.apply({ scan: text })
  }

  private key(key: string): boolean {
    const m = this.m
    const action = counterKey(key, m.view.view.lines.length > 0)
    switch (action?.kind) {
      case 'next_level':
        return this.apply({ next_level: m.selected })
      case 'remove':
        return this.apply({ remove: m.selected })
      case 'hold':
        return this.apply('hold')
      case 'resume':
        return this.apply({ resume: 0 })
      case 'pay':
        return this.startPayment()
      case 'duplicate':
        return this.again()
      case 'select':
        this.set({ selected: clampSelection(m.selected + action.by, m.view.view.lines.length) }, 'none')
        return true
      default:
        return true
    }
  }

  // One event to the cart session.
  private apply(event: Event): boolean {
    const m = this.m
    if (m.sale.at === 'pending') {
      this.say([{ key: 'sale.pending' }])
      return false
    }
    if (m.sale.at !== 'none') return false
    const isHoldOrResume = event === 'hold' || (typeof event === 'object' && 'resume' in event)
    if (m.order && isHoldOrResume) {
      this.say([{ key: 'orders.finish_first' }])
      return false
    }
    const before = m.view.view.lines
    const held = heldAfter(m.held, event, ticketOf(before, m.view.customer))
    const answer = this.cat.cart.apply(event)
    if ('error' in answer) {
      this.say([{ err: answer.error }])
      this.effect({ focus: true })
      return false
    }
    const lines = answer.ok.view.lines
    // A scan selects its line, so Delete takes back what was just scanned.
    const scanned = typeof event === 'object' && 'scan' in event ? scannedLine(before, lines) : undefined
    const change: Partial<Model> = {
      view: answer.ok,
      held,
      selected: clampSelection(scanned ?? m.selected, lines.length),
      error: undefined,
      notice: undefined,
      saleShown: false,
      refused: undefined,
    }
    if (lines.length === 0) Object.assign(change, { repriced: [], changedTotal: undefined })
    this.set(change, 'soon')
    if (m.order && (isHoldOrResume || event === 'clear' || lines.length === 0)) this.endOrder(true)
    if (before.length > 0 && lines.length === 0) this.reloadIfIdle()
    this.effect({ focus: true })
    return true
  }

  // ---- the sale ----

  // F10: a sale sent before is sent again; else the payment for the ticket
  // as it is now.
  private startPayment(): boolean {
    const m = this.m
    if (m.sale.at === 'pending') {
      this.resend()
      return true
    }
    // F10 again after a sale: its number stays up until the next line.
    if (m.saleShown && m.view.view.lines.length === 0) return true
    const co = this.cat.cart.checkout()
    if ('error' in co) {
      this.say([{ err: co.error }])
      return false
    }
    const view = JSON.parse(JSON.stringify(m.view.view)) as CartView
    const customer = m.view.customer
    this.set({ sale: { at: 'starting', checkout: co.ok, customer, view }, changedTotal: undefined }, 'none')
    this.effect({ ask: 'payment', customer })
    return true
  }

  private paymentOpens(credit: CreditDto | null) {
    const sale = this.m.sale
    if (sale.at !== 'starting') return
    this.set({ sale: { ...sale, at: 'paying', credit } }, 'none')
  }

  private cancelPayment() {
    if (this.m.sale.at !== 'starting' && this.m.sale.at !== 'paying') return
    this.set({ sale: { at: 'none' } }, 'none')
    this.effect({ focus: true })
    this.replay()
  }

  private confirm(payments: Tender[], receipt: TicketDto) {
    const sale = this.m.sale
    if (sale.at !== 'paying') return
    // The keys typed from here on are the scan field's, not the page's.
    this.effect({ focus: true })
    if (!this.setting.shell) {
      this.set({ sale: { at: 'none' }, error: [{ key: 'hub.offline' }] }, 'none')
      return this.replay()
    }
    this.set({ sale: { at: 'numbering', checkout: sale.checkout, payments }, receipt }, 'none')
    if (this.m.order) this.numbered(this.m.order.command)
    else this.effect({ ask: 'commandId' })
  }

  // Kept before it goes: a stop of the program from here on still knows it.
  private numbered(id: string) {
    const sale = this.m.sale
    if (sale.at !== 'numbering') return
    const command = buildSaleCommand(id, sale.checkout, sale.payments, this.cat.sellFrom, this.setting.now(), this.cat.version)
    this.set({ sale: { at: 'keeping', command, resent: false } })
    this.effect({ ask: 'kept' })
  }

  private resend() {
    const sale = this.m.sale
    if (sale.at !== 'pending') return
    this.set({ sale: { at: 'keeping', command: sale.command, resent: true } })
    this.effect({ ask: 'kept' })
  }

  // One step: no stop finds the sale answered and its lines still on the ticket.
  private posted(posted: SalePostedDto) {
    const m = this.m
    const sale = m.sale
    if (sale.at !== 'sending') return
    const change: Partial<Model> = {
      sale: { at: 'none' },
      receipt: undefined,
      error: undefined,
      notice: [
        { key: 'sale.validated' },
        ' ',
        posted.number,
        ...(posted.demo ? [' · ', { key: 'demo.note' }] : []),
        // A van order's sale is posted past the customer's limit: said, not refused.
        ...(posted.over_limit ? [' · ', { key: 'sale.over_limit' }] : []),
      ],
      saleShown: true,
      refused: undefined,
      catalogueNotice: undefined,
      repriced: [],
      changedTotal: undefined,
      selected: 0,
    }
    // What the books now hold of what the sale took, so the next sale is
    // checked against it: only the figures of the warehouse this counter
    // sells from (a sale sent again may have left from another).
    if (posted.warehouse !== undefined && posted.warehouse === this.cat.warehouse) {
      if (this.cat.cart.takeStock(posted.on_hand ?? [])) change.stockOut = new Map(this.cat.cart.stockOut())
    } else change.stale = true
    if (m.receipt) {
      const receipt = { ...m.receipt, number: posted.number, date: saleDate(sale.command.atUnixSecs * 1000) }
      Object.assign(change, { last: receipt, prints: [...m.prints, 'own' as const], answered: true, originalFailed: false })
    }
    this.set(change)
    this.emptyTicket()
    const order = m.order
    if (order) {
      this.effect({ closeOrder: order.id, served: posted.number })
      this.endOrder(false)
    }
    this.startPrint()
    this.effect({ focus: true })
    this.replay()
  }

  private failed(code: string) {
    const m = this.m
    const sale = m.sale
    if (sale.at !== 'sending') return
    if (!isSaleRefusal(code)) {
      // Not a refusal: the sale stays pending, F10 sends it again with the same command.
      this.set({ sale: { at: 'pending', command: sale.command }, error: [{ sale: code }] })
      this.effect({ focus: true })
      return this.replay()
    }
    const change: Partial<Model> = { sale: { at: 'none' }, receipt: undefined, error: [{ sale: code }], refused: code }
    this.set(change)
    // The books hold another posting under this command, or a sale sent
    // again is refused in a way that does not say it was never posted: its
    // goods are not left on the ticket to be sold again.
    if (code === 'conflict' || (sale.resent && !neverPosted(code))) {
      if (code !== 'conflict') this.set({ error: [{ err: 'conflict' }, ' (', code, ')'] })
      this.emptyTicket()
      if (m.order) this.endOrder(false)
    } else if (code === 'catalogue_changed' || code === 'free') {
      // The ticket and the held ones go into the new catalogue, priced again.
      this.set({ reloading: true, error: undefined, catalogueNotice: code })
      this.effect({ reload: true })
    } else if (code === 'van' && this.cat.sellFrom !== null) {
      this.set({ reloading: true })
      this.effect({ sellFrom: null, refused: true })
    } else {
      const figures = stockFigures(code)
      if (figures && figures.length > 0 && this.cat.cart.takeStock(figures)) {
        this.set({ view: this.cat.cart.state(), stockOut: new Map(this.cat.cart.stockOut()) })
      }
    }
    this.effect({ focus: true })
    this.replay()
  }

  // After a sale: the session's cart emptied, its customer with it.
  private emptyTicket() {
    const cart = this.cat.cart
    cart.reset()
    let view = cart.state()
    if (view.customer !== null) {
      const cleared = cart.apply({ set_customer: null })
      if (!('error' in cleared)) view = cleared.ok
    }
    this.set({ view, selected: 0 })
  }

  // ---- receipts ----

  // F12 or the sheet's print button: the last sale again.
  private again(): boolean {
    if (!this.m.last) return true
    this.set({ prints: [...this.m.prints, 'again'] }, 'none')
    this.startPrint()
    return true
  }

  // In turn: the next print is laid out once the last is handed over and,
  // in the window, its outcome told. Its record is read then: F12's is the
  // last sale's receipt as it first printed while no print of it has come
  // out or waits in a queue, a duplicate once one has or does.
  private startPrint(): void {
    const m = this.m
    if (m.printing || m.told.length > 0 || m.prints.length === 0) return
    const [what, ...rest] = m.prints
    const ticket = what === 'own' ? m.last : m.last && { ...m.last, duplicate: !m.originalFailed }
    if (!ticket) {
      this.set({ prints: rest, answered: what === 'own' ? false : m.answered }, 'none')
      return this.startPrint()
    }
    this.set({ prints: rest, printing: { what, step: 'layout', original: !ticket.duplicate, number: ticket.number } }, 'none')
    this.effect({ layout: ticket })
  }

  // A sale's own receipt laid out while the next customer's input waits, or
  // a scan is being typed: printed without its sheet, which would come up
  // over the next ticket and take its keys.
  private laid(lines: TicketTextLineDto[], typing: boolean) {
    const p = this.m.printing
    if (!p || p.step !== 'layout') return
    // Nor over a payment or a sale on its way (F12 asked just before F10).
    if ((p.what === 'own' && (this.m.waiting.length > 0 || typing)) || underWay(this.m.sale)) {
      this.set({ printing: { ...p, step: 'direct' } }, 'none')
      this.effect({ print: lines })
      return
    }
    // A print again leaves the sheet not printed until the window says it printed.
    const unprinted = p.what === 'own' ? false : (this.m.sheet?.unprinted ?? false)
    this.set({ printing: { ...p, step: 'sheet' }, sheet: { lines, unprinted, number: p.number } }, 'none')
  }

  // The lines went to print (or never will: the sheet closed first, the
  // layout failed).
  private handedOver(printed: boolean) {
    const p = this.m.printing
    if (!p) return
    const told = printed && this.setting.outcomes ? [...this.m.told, { original: p.original, number: p.number }] : this.m.told
    this.set({ printing: undefined, told, answered: p.what === 'own' ? false : this.m.answered }, 'none')
    if (p.what === 'own') this.replay()
    this.startPrint()
  }

  private outcome(printed: boolean, reason: unknown) {
    const [first, ...rest] = this.m.told
    if (!first) return // not the counter's
    // Handed to a queue that holds it (a printer off, a scheduler gone
    // quiet): it comes out when the printer does, so a copy after it is a
    // duplicate. Refused, cancelled, or not sent behind another: nothing of
    // it will come out.
    const queued = printed || reason === 'held' || reason === 'unconfirmed'
    const change: Partial<Model> = { told: rest }
    if (first.original && first.number === this.m.last?.number) change.originalFailed = !queued
    const sheet = this.m.sheet
    if (sheet && sheet.number === first.number) change.sheet = { ...sheet, unprinted: !printed }
    else if (!printed) change.notPrinted = first.number
    if (printed && this.m.notPrinted === first.number) change.notPrinted = undefined
    this.set(change, 'none')
    this.startPrint()
  }

  // typed: the sheet gave way to a scan's first key, which goes on to the
  // ticket; the counter is not at rest then.
  private closeSheet(typed: boolean) {
    const sheet = this.m.sheet
    if (!sheet) return
    this.set({ sheet: undefined, notPrinted: sheet.unprinted ? sheet.number : this.m.notPrinted }, 'none')
    if (this.m.printing?.step === 'sheet') this.handedOver(false)
    this.effect({ focus: true })
    if (!typed && !sheet.unprinted) this.reloadIfIdle()
  }

  // ---- orders ----

  private loadOrder(order: OrderForCounter, customer: string | undefined, returnTo: string | null | undefined) {
    const m = this.m
    const back = returnTo !== undefined && returnTo !== this.cat.sellFrom ? returnTo : undefined
    if (m.view.view.lines.length > 0 || m.sale.at !== 'none' || m.reloading) {
      this.say([{ key: 'orders.cart_busy' }])
      this.effect({ releaseOrder: order.id })
      if (back !== undefined) this.goBack(back)
      return
    }
    let skipped = 0
    let last: CounterState | undefined
    for (const l of order.lines) {
      const answer = this.cat.cart.apply({ add: [l.product, l.level, l.count] })
      if ('error' in answer) skipped++
      else last = answer.ok
    }
    if (!last) {
      this.say([{ key: 'orders.nothing' }])
      this.effect({ releaseOrder: order.id })
      if (back !== undefined) this.goBack(back)
      return
    }
    if (customer) {
      const answer = this.cat.cart.apply({ set_customer: customer })
      if (!('error' in answer)) last = answer.ok
    }
    this.set({
      view: last,
      selected: 0,
      saleShown: false,
      order: { id: order.id, customer: order.customer, command: order.command },
      returnTo: back,
      error: skipped > 0 ? [`${skipped} `, { key: 'orders.skipped' }] : undefined,
      notice: [{ order, matched: customer !== undefined }],
    })
    this.effect({ focus: true })
  }

  // The attached order ends (served, given back, or its goods gone): the
  // counter sells again from where it sold before the order's van.
  private endOrder(release: boolean) {
    const order = this.m.order
    if (!order) return
    const back = this.m.returnTo
    this.set({ order: undefined, returnTo: undefined })
    if (release) this.effect({ releaseOrder: order.id })
    if (back !== undefined && back !== this.cat.sellFrom) this.goBack(back)
  }
  private goBack(to: string | null) {
    this.set({ reloading: true }, 'none')
    this.effect({ sellFrom: to, refused: false })
  }

  // ---- the catalogue ----

  // The books hold what the loaded catalogue does not: taken once the
  // counter is shown with nothing under way and an empty ticket.
  private reloadIfIdle() {
    const m = this.m
    if (!m.stale || !m.shown || m.reloading || !this.atRest() || m.view.view.lines.length > 0 || m.waiting.length > 0) return
    this.set({ reloading: true }, 'none')
    this.effect({ reload: true })
  }

  // A newer catalogue in. Of the same warehouse, the open ticket and the held
  // ones go into it, priced again, and what it took off them or priced anew
  // is named; the cashier takes the payment again for the new total. Of
  // another warehouse (a van chosen, a van refused, an order's van), the
  // tickets stay with the warehouse they were made in.
  private swap(next: Catalogue) {
    const m = this.m
    const old = this.cat
    const same = next.sellFrom === old.sellFrom
    const cart = ticketOf(m.view.view.lines, m.view.customer)
    let held: readonly KeptTicket[]
    let repriced: Repriced[] = []
    let changedTotal: Model['changedTotal']
    if (same) {
      const carried = rebuildInto(next.cart, cart, m.held)
      held = carried.held
      repriced = carried.gone.map((g) => ({ ...g, name: old.nameOf(g.product) }))
      const now = next.cart.state()
      for (const line of m.view.view.lines) {
        const again = now.view.lines.find((l) => l.product === line.product && l.level === line.level)
        if (again && again.unit !== line.unit) repriced.push({ ticket: 0, product: line.product, level: line.level, name: old.nameOf(line.product), was: line.unit, now: again.unit })
      }
      const was = m.view.view.totals.gross
      if (m.view.view.lines.length > 0 && toMoney(was) !== toMoney(now.view.totals.gross)) changedTotal = { was, now: now.view.totals.gross }
    } else {
      this.aside.set(old.sellFrom, [...m.held])
      // A van refused takes its tickets with it.
      if (m.refused === 'van') this.aside.delete(old.sellFrom)
      const back = this.aside.get(next.sellFrom) ?? []
      this.aside.delete(next.sellFrom)
      held = rebuildInto(next.cart, { lines: [], customer: null }, back).held
    }
    this.cat = next
    this.set({
      view: next.cart.state(),
      held,
      selected: clampSelection(m.selected, next.cart.state().view.lines.length),
      reloading: false,
      stale: false,
      stockOut: new Map(next.cart.stockOut()),
      warehouse: next.warehouse,
      sellFrom: next.sellFrom,
      generation: m.generation + 1,
      repriced: same ? repriced : [],
      changedTotal,
    })
    this.replay()
  }

  // ---- what waited ----

  // Done in order once the counter can take it; a code that does not go on
  // the ticket is said with why, even among codes that do.
  // Not onto a ticket locked by a sale waiting to be sent again: what was
  // given for the next customer waits for that sale's answer.
  private replay() {
    const m = this.m
    if (m.leaving || m.reloading || m.sale.at !== 'none' || m.answered || m.waiting.length === 0) return
    const queued = m.waiting
    this.set({ waiting: [] })
    const refused: Text[] = []
    this.replaying = true
    try {
      for (const input of queued) {
        // Taken again in turn: what comes after a replayed F10 waits for its sale.
        const taken = this.take(input)
        const code = inputCode(input)
        if (!taken && code !== undefined) refused.push([{ key: 'counter.held_refused', vars: { code: [code], why: this.m.error ?? [] } }])
      }
    } finally {
      this.replaying = false
    }
    if (refused.length > 0) this.say(refused.flatMap((r, i) => (i === 0 ? r : [' · ', ...r])))
  }
}

// The open ticket and the held ones rebuilt in a fresh session, the held
// ones parked first as the cart's rules park them; the lines the session
// refuses (a product or a level no longer sold) are answered as gone.
function rebuildInto(cart: Cart, open: KeptTicket, tickets: readonly KeptTicket[]): { held: KeptTicket[]; gone: Omit<Repriced, 'name'>[] } {
  const gone: Omit<Repriced, 'name'>[] = []
  const load = (ticket: KeptTicket, at: number) => {
    for (const [product, level, count] of ticket.lines) {
      if ('error' in cart.apply({ add: [product, level, count] })) gone.push({ ticket: at, product, level })
    }
    if (ticket.customer !== null) cart.apply({ set_customer: ticket.customer })
  }
  let held: KeptTicket[] = []
  tickets.forEach((ticket, i) => {
    load(ticket, i + 1)
    const state = cart.state()
    const before = ticketOf(state.view.lines, state.customer)
    if (!('error' in cart.apply('hold'))) held = heldAfter(held, 'hold', before)
  })
  load(open, 0)
  return { held, gone }
}

// The lines of a ticket as the cart shows them (for the tests and the screen).
export const linesOf = (m: Model): readonly CartLine[] => m.view.view.lines
