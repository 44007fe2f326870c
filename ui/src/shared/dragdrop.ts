// The page's own drag and drop: sources carry a payload {kind, id}; targets
// say which payloads they accept. The payload is taken from the current drag,
// never read back from the drag data. Files dropped on the page are only
// taken by file drop zones.

export interface DragPayload {
  kind: string
  id: string
}
export const DRAG_TYPE = 'application/x-korva'

export interface DropOps {
  accepts: (payload: DragPayload) => boolean
  ondrop: (payload: DragPayload) => void
}

// What these functions use of an element; tests hand in small fakes.
export interface DragElement {
  draggable: boolean
  classList: Pick<DOMTokenList, 'add' | 'remove'>
  addEventListener(type: string, listener: (e: DragEventLike) => void): void
  removeEventListener(type: string, listener: (e: DragEventLike) => void): void
}
export interface DragEventLike {
  dataTransfer?: Pick<DataTransfer, 'setData' | 'types'> & { effectAllowed: string; dropEffect: string; files?: FileList | ArrayLike<File> } | null
  preventDefault(): void
}

let current: DragPayload | undefined
const targets = new Map<DragElement, DropOps>()

function clearTargets(): void {
  for (const el of targets.keys()) el.classList.remove('drop-can', 'drop-ok')
}

export function currentDrag(): DragPayload | undefined {
  return current
}

export function dragSource(el: DragElement, initial: DragPayload | null | undefined) {
  let payload = initial ?? undefined
  el.draggable = payload !== undefined
  const start = (e: DragEventLike) => {
    if (!payload) return
    current = payload
    e.dataTransfer?.setData(DRAG_TYPE, JSON.stringify(payload))
    if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move'
    el.classList.add('dragging')
    for (const [t, ops] of targets) if (ops.accepts(payload)) t.classList.add('drop-can')
  }
  const end = () => {
    current = undefined
    el.classList.remove('dragging')
    clearTargets()
  }
  el.addEventListener('dragstart', start)
  el.addEventListener('dragend', end)
  return {
    update(next: DragPayload | null | undefined) {
      payload = next ?? undefined
      // Set only when it changes: the attribute, even set alike, restyles the element.
      if (el.draggable !== (payload !== undefined)) el.draggable = payload !== undefined
    },
    destroy() {
      el.removeEventListener('dragstart', start)
      el.removeEventListener('dragend', end)
    },
  }
}

export function dropTarget(el: DragElement, initial: DropOps) {
  let ops = initial
  let depth = 0 // nested enters not yet left
  targets.set(el, ops)
  const accepted = () => current !== undefined && ops.accepts(current)
  const enter = (e: DragEventLike) => {
    if (!accepted()) return
    e.preventDefault()
    depth++
    el.classList.add('drop-ok')
  }
  const over = (e: DragEventLike) => {
    if (!accepted()) return
    e.preventDefault()
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'move'
  }
  const leave = () => {
    if (!accepted()) return
    depth = Math.max(0, depth - 1)
    if (depth === 0) el.classList.remove('drop-ok')
  }
  const drop = (e: DragEventLike) => {
    const payload = current
    if (!payload || !ops.accepts(payload)) return
    e.preventDefault()
    depth = 0
    el.classList.remove('drop-ok')
    current = undefined
    clearTargets()
    ops.ondrop(payload)
  }
  const listeners: [string, (e: DragEventLike) => void][] = [
    ['dragenter', enter],
    ['dragover', over],
    ['dragleave', leave],
    ['drop', drop],
  ]
  for (const [t, l] of listeners) el.addEventListener(t, l)
  return {
    update(next: DropOps) {
      ops = next
      targets.set(el, ops)
    },
    destroy() {
      for (const [t, l] of listeners) el.removeEventListener(t, l)
      targets.delete(el)
    },
  }
}

const carriesFiles = (e: DragEventLike) => Array.from(e.dataTransfer?.types ?? []).includes('Files')

export function fileDropZone(el: DragElement & { dataset?: DOMStringMap }, onFile: (file: File) => void) {
  let depth = 0
  if (el.dataset) el.dataset.fileDrop = ''
  const enter = (e: DragEventLike) => {
    if (!carriesFiles(e)) return
    e.preventDefault()
    depth++
    el.classList.add('drop-ok')
  }
  const over = (e: DragEventLike) => {
    if (!carriesFiles(e)) return
    e.preventDefault()
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy'
  }
  const leave = (e: DragEventLike) => {
    if (!carriesFiles(e)) return
    depth = Math.max(0, depth - 1)
    if (depth === 0) el.classList.remove('drop-ok')
  }
  const drop = (e: DragEventLike) => {
    if (!carriesFiles(e)) return
    e.preventDefault()
    depth = 0
    el.classList.remove('drop-ok')
    const file = e.dataTransfer?.files?.[0]
    if (file) onFile(file)
  }
  const listeners: [string, (e: DragEventLike) => void][] = [
    ['dragenter', enter],
    ['dragover', over],
    ['dragleave', leave],
    ['drop', drop],
  ]
  for (const [t, l] of listeners) el.addEventListener(t, l)
  return {
    destroy() {
      for (const [t, l] of listeners) el.removeEventListener(t, l)
      if (el.dataset) delete el.dataset.fileDrop
    },
  }
}

// Files dragged anywhere but a drop zone show "not allowed", and dropping
// them there is cancelled, so the web view never navigates to a file.
export function guardFileDrops(win: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
  const outsideZone = (e: DragEvent) => {
    const target = e.target as Element | null
    return carriesFiles(e) && !target?.closest?.('[data-file-drop]')
  }
  const over = (e: DragEvent) => {
    if (!outsideZone(e)) return
    e.preventDefault()
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none'
  }
  const drop = (e: DragEvent) => {
    if (outsideZone(e)) e.preventDefault()
  }
  win.addEventListener('dragover', over)
  win.addEventListener('drop', drop)
  return () => {
    win.removeEventListener('dragover', over)
    win.removeEventListener('drop', drop)
  }
}
