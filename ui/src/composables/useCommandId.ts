// The command id of a posting form: asked once at the first submission, kept
// for retries so the core answers a repeat from its receipt, dropped after a
// success so the next submission gets a new one.
import { newCommandId } from '../hub/postings'

export function useCommandId(ask: () => Promise<string> = newCommandId) {
  let id: string | undefined
  return {
    async get(): Promise<string> {
      id ??= await ask()
      return id
    },
    drop() {
      id = undefined
    },
  }
}
