// Runs what the counter's machine asks (machine.ts) against the world: the
// core's commands, the keep's writer, the printer, the frame's catalogue and
// the screen's scan field, and gives each outcome back to the machine as an
// event. No rule is decided here.
import type { CreditDto, SaleCommand, SalePostedDto } from '../hub/counter'
import type { TicketDto, TicketTextLineDto } from '../hub/tickets'
import type { CounterEvent, CounterMachine, Effect, Model } from './machine'

// What the effects reach. Commands reject with their error code (errorCode).
export interface Services {
  credit(customer: string | null): Promise<CreditDto | null> // the customer list asked again, then the customer's credit
  commandId(): Promise<string>
  keep(how: 'now' | 'soon'): void // writes what the machine keeps
  kept(): Promise<boolean> // once the keep's writes so far are where a stop finds them
  send(sale: SaleCommand): Promise<SalePostedDto>
  layout(ticket: TicketDto): Promise<TicketTextLineDto[]>
  print(lines: readonly TicketTextLineDto[]): boolean // printed without a sheet; false: nothing went out
  quiet(): Promise<void> // once no key has come for a while: a print holds the page and drops the keys that come meanwhile
  closeOrder(id: string, served: string): Promise<unknown>
  releaseOrder(id: string): void
  reload(): void // the frame fetches the books' catalogue for the warehouse sold from
  sellFrom(van: string | null, refused: boolean): void
  field(text: string): void // the scan field given this text
  typing(): boolean // a scan being typed in the scan field
  focus(): void
  code(e: unknown): string // a rejection's error code
}

export class CounterDriver {
  private running = false
  private queue: CounterEvent[] = []

  constructor(
    readonly machine: CounterMachine,
    private services: Services,
    private readonly changed: (model: Model) => void,
  ) {}

  get model(): Model {
    return this.machine.model
  }

  // The screen's part of the services, while it is up: answers what gives
  // the ones before back.
  use(services: Partial<Services>): () => void {
    const before = this.services
    this.services = { ...before, ...services }
    return () => {
      this.services = before
    }
  }
  // A service as it stands, for the screen to build on.
  service<K extends keyof Services>(name: K): Services[K] {
    return this.services[name]
  }

  start(): void {
    this.run(this.machine.start())
  }

  // Gives one event; its effects run before the next event is given, so an
  // outcome that comes at once (a print handed over) follows what asked it.
  // Answers whether an input was taken.
  give(event: CounterEvent): boolean {
    if (this.running) {
      this.queue.push(event)
      return true
    }
    const step = this.machine.give(event)
    this.run(step.effects)
    return step.taken
  }

  private run(effects: readonly Effect[]) {
    this.running = true
    try {
      for (const effect of effects) this.perform(effect)
      this.changed(this.machine.model)
    } finally {
      this.running = false
    }
    const next = this.queue.shift()
    if (next !== undefined) this.give(next)
  }

  private later(work: () => Promise<CounterEvent>) {
    void work().then((event) => this.give(event))
  }

  private perform(effect: Effect) {
    const s = this.services
    const failed = (e: unknown) => s.code(e)
    if ('keep' in effect) s.keep(effect.keep)
    else if ('ask' in effect) {
      if (effect.ask === 'payment') {
        const customer = effect.customer
        this.later(() => s.credit(customer).then((credit) => ({ credit }), (e: unknown) => ({ creditFailed: failed(e) })))
      } else if (effect.ask === 'commandId') {
        this.later(() => s.commandId().then((commandId) => ({ commandId }), (e: unknown) => ({ commandIdFailed: failed(e) })))
      } else {
        this.later(() => s.kept().then((kept) => ({ kept }), () => ({ kept: false })))
      }
    } else if ('send' in effect) {
      const sale = effect.send
      this.later(() => s.send(sale).then((posted) => ({ posted }), (e: unknown) => ({ failed: failed(e) })))
    } else if ('layout' in effect) {
      const ticket = effect.layout
      this.later(() =>
        s.layout(ticket).then(
          (laid): CounterEvent => ({ laid, typing: s.typing() }),
          (e: unknown) => ({ layoutFailed: failed(e) }),
        ),
      )
    } else if ('print' in effect) {
      // Not in the middle of the next customer's scan: what is given meanwhile waits for it.
      const lines = effect.print
      this.later(() => s.quiet().then(() => (s.print(lines) ? 'printing' : 'printDropped')))
    } else if ('closeOrder' in effect) {
      const { closeOrder: id, served } = effect
      void s.closeOrder(id, served).catch((e: unknown) => this.give({ closeFailed: failed(e) }))
    } else if ('releaseOrder' in effect) s.releaseOrder(effect.releaseOrder)
    else if ('reload' in effect) s.reload()
    else if ('sellFrom' in effect) s.sellFrom(effect.sellFrom, effect.refused)
    else if ('field' in effect) s.field(effect.field)
    else s.focus()
  }
}
