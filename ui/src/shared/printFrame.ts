// Printing through the web view's print dialog from a hidden frame: the
// receipt, the A4 documents and the shelf labels all go this way. The frame
// is filled through the DOM (never from markup built out of data), printed,
// and removed a second later.
//
// Every print is also announced on the page as a `korvane-print` event whose
// detail is the frame's text, so a test can see that a print was asked for
// without a printer.

export const PRINT_EVENT = 'korvane-print'

export interface PrintJob {
  css: string // the frame's whole style sheet
  fill: (doc: Document) => void // appends the content to doc.body
}

export function printInFrame(job: PrintJob, host: Document = document): boolean {
  const frame = host.createElement('iframe')
  frame.setAttribute('aria-hidden', 'true')
  frame.tabIndex = -1
  Object.assign(frame.style, { position: 'fixed', width: '0', height: '0', border: '0', insetInlineStart: '0', insetBlockStart: '0' })
  host.body.appendChild(frame)
  const doc = frame.contentDocument
  const win = frame.contentWindow
  if (!doc || !win) {
    frame.remove()
    return false
  }
  doc.open()
  doc.write('<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>')
  doc.close()
  const style = doc.createElement('style')
  style.textContent = job.css
  doc.head.appendChild(style)
  job.fill(doc)
  host.defaultView?.dispatchEvent(new CustomEvent(PRINT_EVENT, { detail: doc.body.innerText }))
  const before = host.activeElement as HTMLElement | null
  win.focus()
  win.print()
  // The keys go back to the page (Escape closes the sheet at once).
  before?.focus()
  setTimeout(() => frame.remove(), 1000)
  return true
}
