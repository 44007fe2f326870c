// While any modal layer is up, the page's root is inert: Tab and clicks stay
// in the layers, which live outside it (teleported to the body).
let holders = 0

export function holdPage(doc: Document, rootId = 'app'): () => void {
  const root = doc.getElementById(rootId)
  holders++
  if (root) root.inert = true
  let released = false
  return () => {
    if (released) return
    released = true
    holders--
    if (holders === 0 && root) root.inert = false
  }
}
