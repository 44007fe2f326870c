// The counter module built from the core (domain/wasm/bindings.cpp), declared
// by hand: keep it in step with the bindings.
declare module '@counter/counter.mjs' {
  export interface CounterModuleOptions {
    // Compiles and instantiates the module; answers {} and calls `receive` later.
    instantiateWasm?: (
      imports: WebAssembly.Imports,
      receive: (instance: WebAssembly.Instance, module?: WebAssembly.Module) => void,
    ) => object
    locateFile?: (file: string, prefix: string) => string
  }
  // The counter's sale in progress. Every answer is a JSON text; an answer is
  // an error object exactly when it has an "error" member.
  export interface CounterSession {
    // One event text ({"scan": code}, {"add": [product, level, count]},
    // {"set_count": [line, count]}, "hold", ...); answers the view text or an
    // error object, and a refused event changes nothing.
    apply(event: string): string
    // {"customer", "held", "view": {"blocked", "free", "lines",
    // "needs_approval", "totals"}} or an error object.
    view(): string
    // {"checkout": {"currency", "customer", "free", "lines", "priced",
    // "taxes", "total"}} or {"error"}; `approved` lets a cart that needs a
    // manager's approval through (any non-zero number counts as true).
    checkout(approved: boolean | number): string
    // Empties the current cart after a validated sale; held carts stay.
    reset(): void
    // The books' stock after a sale, a JSON list of [product id, quantity in
    // base units] pairs: each product named takes its quantity. Answers ''
    // when taken, else the refusal word ("stock", "id", "qty"), nothing changed.
    setOnHand(pairs: string): string
    // Releases the session; also done when the object is garbage collected.
    free(): void
  }
  export interface CounterSessionConstructor {
    // Throws an Error whose message is the refusal word ("snapshot",
    // "currency", "pack", "qty", "money", "id", "prices", "packaging").
    new (snapshot: string): CounterSession
    // The hub's snapshot answer ({"snapshot": ..., other members}) as text or
    // UTF-8 bytes; throws as the constructor does. `others`: the other members
    // as a JSON object text; `tiles`: one flat JSON array, five values a tile
    // (product, level, barcode, unit or null, out as 1 or 0).
    fromAnswer(answer: string | Uint8Array): { session: CounterSession; others: string; tiles: string }
  }
  export interface CounterModule {
    CounterSession: CounterSessionConstructor
    // The payment sheet: a settle request as JSON text; answers JSON text.
    settle(request: string): string
    // RGBA pixels (4 bytes each): {"brightness","glare","issues","sharpness"}
    // or {"error":"size"}.
    checkPhoto(width: number, height: number, rgba: Uint8Array | Uint8ClampedArray): string
  }
  export default function createCounterModule(options?: CounterModuleOptions): Promise<CounterModule>
}

declare module '@counter/counter.wasm?url' {
  const url: string
  export default url
}
