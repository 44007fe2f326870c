// Vue directives over the drag-and-drop functions:
// v-drag-source="payload", v-drop-target="{ accepts, ondrop }", v-file-drop="onFile".
import type { Directive } from 'vue'

import { dragSource, dropTarget, fileDropZone, type DragPayload, type DropOps } from './dragdrop'

type Handle = { update?: (v: never) => void; destroy: () => void }
const handles = new WeakMap<HTMLElement, Handle>()

export const vDragSource: Directive<HTMLElement, DragPayload | null | undefined> = {
  mounted: (el, { value }) => void handles.set(el, dragSource(el, value)),
  updated: (el, { value }) => (handles.get(el) as ReturnType<typeof dragSource> | undefined)?.update(value),
  unmounted: (el) => handles.get(el)?.destroy(),
}

export const vDropTarget: Directive<HTMLElement, DropOps> = {
  mounted: (el, { value }) => void handles.set(el, dropTarget(el, value)),
  updated: (el, { value }) => (handles.get(el) as ReturnType<typeof dropTarget> | undefined)?.update(value),
  unmounted: (el) => handles.get(el)?.destroy(),
}

export const vFileDrop: Directive<HTMLElement, (file: File) => void> = {
  mounted: (el, { value }) => {
    let current = value
    handles.set(el, { ...fileDropZone(el, (f) => current(f)), update: (v: never) => (current = v) })
  },
  updated: (el, { value }) => (handles.get(el)?.update as ((v: (file: File) => void) => void) | undefined)?.(value),
  unmounted: (el) => handles.get(el)?.destroy(),
}
