// The counter module built from the core (domain/wasm). Bindings are added
// here as the core binds them.
declare module '@counter/counter.mjs' {
  export interface CounterModuleOptions {
    // Compiles and instantiates the module; answers {} and calls `receive` later.
    instantiateWasm?: (
      imports: WebAssembly.Imports,
      receive: (instance: WebAssembly.Instance, module?: WebAssembly.Module) => void,
    ) => object
    locateFile?: (file: string, prefix: string) => string
  }
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  export interface CounterModule {}
  export default function createCounterModule(options?: CounterModuleOptions): Promise<CounterModule>
}

declare module '@counter/counter.wasm?url' {
  const url: string
  export default url
}
