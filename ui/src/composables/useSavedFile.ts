// What the window says of a file the page offered for download: where it
// was saved, or that it could not be; nothing when the user cancelled. The
// browser saves it by itself and says nothing to the page.
import { onBeforeUnmount, onMounted, ref } from 'vue'

export const DOWNLOAD_EVENT = 'korvane-download'

export interface SavedFile {
  file?: string // where it went
  failed?: boolean
}

export function useSavedFile() {
  const saved = ref<SavedFile>({})
  function onSaved(e: Event) {
    const detail = (e as CustomEvent<{ file?: unknown; failed?: unknown }>).detail
    if (typeof detail?.file === 'string') saved.value = { file: detail.file }
    else saved.value = detail?.failed === true ? { failed: true } : {}
  }
  onMounted(() => window.addEventListener(DOWNLOAD_EVENT, onSaved))
  onBeforeUnmount(() => window.removeEventListener(DOWNLOAD_EVENT, onSaved))
  return { saved, clear: () => (saved.value = {}) }
}
