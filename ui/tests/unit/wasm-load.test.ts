import { describe, expect, it, vi } from 'vitest'
import { instantiateFrom } from '../../src/wasm/instantiate'

// The smallest valid module: magic and version.
const EMPTY_MODULE = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00])

describe('loading the counter module', () => {
  it.each([
    ['application/wasm', false],
    ['application/wasm; charset=binary', true],
    ['text/html', true],
  ])('compiles a file served as %s (warns: %s)', async (type, warns) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const fetchFn = async () => new Response(EMPTY_MODULE, { headers: { 'Content-Type': type } })
    await expect(instantiateFrom('/assets/c.wasm', {}, fetchFn)).resolves.toBeInstanceOf(WebAssembly.Instance)
    expect(warn).toHaveBeenCalledTimes(warns ? 1 : 0)
    warn.mockRestore()
  })

  it('does not retry a module that does not compile', async () => {
    const fetchFn = async () =>
      new Response(new Uint8Array([0, 0x61, 0x73, 0x6d, 9, 9, 9, 9]), { headers: { 'Content-Type': 'application/wasm' } })
    await expect(instantiateFrom('/assets/c.wasm', {}, fetchFn)).rejects.toBeInstanceOf(WebAssembly.CompileError)
  })

  it('ends start-up on an unsuccessful fetch with the status in the text', async () => {
    const fetchFn = async () => new Response('gone', { status: 404, statusText: 'Not Found' })
    await expect(instantiateFrom('/assets/c.wasm', {}, fetchFn)).rejects.toThrow(
      "failed to fetch Wasm: 404 Not Found fetching '/assets/c.wasm'",
    )
  })
})
