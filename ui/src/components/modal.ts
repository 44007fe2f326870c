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

// The open dialogs, the last opened on top: only the top one takes Escape and Tab.
const dialogs: object[] = []

export function openDialog(): { onTop: () => boolean; close: () => void } {
  const me = {}
  dialogs.push(me)
  return {
    onTop: () => dialogs[dialogs.length - 1] === me,
    close: () => {
      const i = dialogs.indexOf(me)
      if (i >= 0) dialogs.splice(i, 1)
    },
  }
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

// Keeps Tab and Shift+Tab within a dialog: past its last field comes its first.
export function trapTab(e: KeyboardEvent, box: HTMLElement): void {
  const items = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null || el === document.activeElement)
  if (items.length === 0) {
    e.preventDefault()
    box.focus()
    return
  }
  const first = items[0]
  const last = items[items.length - 1]
  const active = document.activeElement as HTMLElement | null
  const inside = active !== null && box.contains(active)
  if (e.shiftKey && (!inside || active === first)) {
    e.preventDefault()
    last.focus()
  } else if (!e.shiftKey && (!inside || active === last)) {
    e.preventDefault()
    first.focus()
  }
}
