// The books' ceiling of an amount in minor units, from the core's definition
// (vite.config.ts).
declare module 'virtual:books-ceiling' {
  export const AMOUNT_CEILING_MINOR: bigint
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
