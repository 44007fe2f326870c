type Fetch = (url: string) => Promise<Response>

// Fetches the module from the page's own origin and compiles it while it
// streams; when streaming is refused for the file's type, compiles the whole
// file instead.
export async function instantiateFrom(
  url: string,
  imports: WebAssembly.Imports,
  fetchFn: Fetch = (u) => fetch(u, { credentials: 'same-origin' }),
): Promise<WebAssembly.Instance> {
  const response = await fetchFn(url)
  if (!response.ok) {
    throw new Error(`failed to fetch Wasm: ${response.status} ${response.statusText} fetching '${url}'`)
  }
  try {
    return (await WebAssembly.instantiateStreaming(response.clone(), imports)).instance
  } catch (e) {
    // A wrong type is a TypeError; a module that does not compile is not.
    if (!(e instanceof TypeError)) throw e
    console.warn(`Wasm streaming refused (${response.headers.get('Content-Type')}), compiling the whole file`, e)
    return (await WebAssembly.instantiate(await response.arrayBuffer(), imports)).instance
  }
}
