// Printing through the web view's print dialog from a hidden frame: the
// receipt, the A4 documents and the shelf labels all go this way. The frame
// is filled through the DOM (never from markup built out of data), printed,
// and removed a second later.
//
// Inside the window a receipt and a document with its sheet go another way:
// each is told to the window first, and printed from the page itself, laid
// over nothing but a print-only block. The window asks for the printer on the
// first receipt of a login and prints the later ones straight to it, so a
// scan typed right after a sale never lands in a print dialog; a document it
// lays out on its sheet's paper and margins, which WebKitGTK does not take
// from the @page rule. The window can only print the page's own document
// from a dialog of its own, hence the block instead of a frame; the block
// starts from the initial style, as a frame's document would.
//
// The block starts left to right whatever the page's direction (`all` does
// not reset `direction`), as a frame's fresh document does: each sheet sets
// its own (the Arabic receipt, an A4 document), and a French one printed
// from an Arabic page (a delivery note, a label) is not mirrored.
//
// Every print is also announced on the page as a `korvane-print` event whose
// detail is the printed text, so a test can see that a print was asked for
// without a printer.
//
// The window answers a receipt's print with a `korvane-print-outcome` event
// ({printed}: false when its dialog was cancelled or the print failed or
// waits; {reason}: what the queue did with it; {reasons}: what the printer
// says of itself), and hands a code scanned while one of its dialogs was up
// to the page as a `korvane-window-scan` event (the code). It lets the
// receipt printer go when the cashier asks to choose another. A document's
// print is answered with a `korvane-document-outcome` event ({id, sent,
// reason}), handed to the job's `told`.

export const PRINT_EVENT = 'korvane-print'
export const PRINT_OUTCOME_EVENT = 'korvane-print-outcome'
export const WINDOW_SCAN_EVENT = 'korvane-window-scan'
export const DOCUMENT_OUTCOME_EVENT = 'korvane-document-outcome'
// The bridge message that tells the window what the next print is.
export const WINDOW_PRINT = 'window_print'
// The bridge message that lets the window's receipt printer go.
const WINDOW_CHOOSE_PRINTER = 'window_choose_printer'
const BLOCK_ID = 'korvane-print'
const STYLE_ID = 'korvane-print-style'

// A document's paper and margins in millimetres, as its @page rule says:
// the window lays the print out on them (its web view reads no @page rule).
export interface PrintPage {
  size: [width: number, height: number]
  margins: [top: number, right: number, bottom: number, left: number]
}

export interface PrintJob {
  css: string // the printed document's whole style sheet
  fill: (doc: Document, into: HTMLElement) => void // appends the content to `into`
  kind?: 'receipt' | 'document' // receipts may skip the dialog in the window; default document
  page?: PrintPage // a document's sheet
  windowCss?: string // rules the window's print adds after `css`
  told?: (outcome: DocumentOutcome) => void // in the window: what came of a document's print
}

// What the window says of a document's print: sent to the printer (or saved
// as a file), or why not ("no_answer", "refused", "unconfirmed",
// "cancelled", or none: it failed).
export interface DocumentOutcome {
  sent: boolean
  reason?: string
}

// The key of what a sheet says of a document that did not go; none when
// it went, or when the user cancelled its dialog.
export function notSentKey(outcome: DocumentOutcome): string | undefined {
  if (outcome.sent || outcome.reason === 'cancelled') return undefined
  const reason = ['no_answer', 'refused', 'unconfirmed'].includes(outcome.reason ?? '') ? outcome.reason : 'failed'
  return `print.not_sent.${reason}`
}

interface Bridge {
  postMessage(message: string): Promise<unknown>
}

function windowBridge(host: Document): Bridge | undefined {
  const view = host.defaultView as (Window & { webkit?: { messageHandlers?: Record<string, Bridge | undefined> } }) | null
  return view?.webkit?.messageHandlers?.korvane
}

// Prints after the frame or block is in place; the keys go back to the page
// (Escape closes the sheet at once), and the printed part leaves a second later.
function printNow(win: Window, host: Document, printed: { remove(): void }) {
  const before = host.activeElement as HTMLElement | null
  win.focus()
  win.print()
  before?.focus()
  setTimeout(() => printed.remove(), 1000)
}

function printInPage(job: PrintJob, host: Document, bridge: Bridge, kind: 'receipt' | 'document'): boolean {
  const win = host.defaultView
  if (!win) return false
  // One print at a time: a reprint right after a print replaces its block.
  host.getElementById(BLOCK_ID)?.remove()
  host.getElementById(STYLE_ID)?.remove()
  const style = host.createElement('style')
  style.id = STYLE_ID
  // Only the print sees the block, and the print sees nothing else.
  style.textContent = [
    `@media screen { #${BLOCK_ID} { display: none; } }`,
    '@media print {',
    `body > :not(#${BLOCK_ID}) { display: none !important; }`,
    // The page's own height (the screen's) would print as blank pages.
    'html, body { background: #fff !important; min-block-size: 0 !important; block-size: auto !important; }',
    `#${BLOCK_ID} { all: initial; display: block; direction: ltr; unicode-bidi: isolate; }`,
    // WebKitGTK prints a CSS pixel as 0.8 pt where the sheet means 0.75: a
    // document's block is drawn at 15/16, so that its millimetres are the
    // paper's (a receipt is fitted to the roll's width as it is).
    ...(kind === 'document' ? [`#${BLOCK_ID} { zoom: 0.9375; }`] : []),
    job.css,
    job.windowCss ?? '',
    '}',
  ].join('\n')
  const block = host.createElement('div')
  block.id = BLOCK_ID
  block.dir = 'ltr'
  block.setAttribute('aria-hidden', 'true')
  job.fill(host, block)
  host.head.appendChild(style)
  host.body.appendChild(block)
  win.dispatchEvent(new CustomEvent(PRINT_EVENT, { detail: block.textContent ?? '' }))
  announce(bridge, host, kind, () => printNow(win, host, { remove: () => (style.remove(), block.remove()) }), job.page, job.told)
  return true
}

// The documents announced to the window whose outcome is awaited, by id.
const awaited = new Map<string, (outcome: DocumentOutcome) => void>()
let lastId = 0
let listening = false
function awaitOutcome(host: Document, told: (outcome: DocumentOutcome) => void): string {
  const id = `d${++lastId}`
  awaited.set(id, told)
  if (!listening && host.defaultView) {
    listening = true
    host.defaultView.addEventListener(DOCUMENT_OUTCOME_EVENT, (e) => {
      const detail = (e as CustomEvent<{ id?: unknown; sent?: unknown; reason?: unknown }>).detail
      const id = typeof detail?.id === 'string' ? detail.id : ''
      const done = awaited.get(id)
      if (!done) return
      awaited.delete(id)
      done({ sent: detail.sent === true, ...(typeof detail.reason === 'string' ? { reason: detail.reason } : {}) })
    })
  }
  return id
}

// The window must know what a print is before it reaches it; every print
// from the page is announced, so a stale announcement never carries over.
// The page's language goes with it: the print dialog speaks it.
function announce(
  bridge: Bridge | undefined,
  host: Document,
  kind: 'receipt' | 'document',
  print: () => void,
  page?: PrintPage,
  told?: (outcome: DocumentOutcome) => void,
) {
  if (!bridge) return print()
  const lang = host.documentElement.lang
  const id = kind === 'document' && page && told ? awaitOutcome(host, told) : undefined
  bridge.postMessage(JSON.stringify({ cmd: WINDOW_PRINT, args: { kind, lang, page, id } })).then(print, print)
}

// Whether the page is in the window, which keeps a receipt printer.
export function inWindow(host: Document = document): boolean {
  return windowBridge(host) !== undefined
}

// Lets the window's receipt printer go: the next receipt asks for one.
export async function chooseReceiptPrinter(host: Document = document): Promise<void> {
  await windowBridge(host)?.postMessage(JSON.stringify({ cmd: WINDOW_CHOOSE_PRINTER }))
}

export function printInFrame(job: PrintJob, host: Document = document): boolean {
  const bridge = windowBridge(host)
  if (bridge && job.kind === 'receipt') return printInPage(job, host, bridge, 'receipt')
  if (bridge && job.page) return printInPage(job, host, bridge, 'document')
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
  job.fill(doc, doc.body)
  host.defaultView?.dispatchEvent(new CustomEvent(PRINT_EVENT, { detail: doc.body.innerText }))
  announce(bridge, host, 'document', () => printNow(win, host, frame), job.page)
  return true
}
