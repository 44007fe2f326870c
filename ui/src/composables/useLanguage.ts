// The current language, shared by the whole page: read once from storage,
// saved at every change, and applied to the document's lang and dir.
import { computed, ref } from 'vue'

import {
  directionOf,
  errorText,
  levelLabel,
  problemText,
  readLanguage,
  saveLanguage,
  translate,
  type Language,
} from '../i18n/locale'

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage
  } catch {
    return undefined
  }
}

const language = ref<Language>(readLanguage(storage()))

export function applyLanguage(doc: Pick<Document, 'documentElement'>, lang: Language): void {
  doc.documentElement.lang = lang
  doc.documentElement.dir = directionOf(lang)
}

export function useLanguage() {
  return {
    language,
    dir: computed(() => directionOf(language.value)),
    setLanguage(lang: Language) {
      language.value = lang
      saveLanguage(storage(), lang)
    },
    t: (key: string) => translate(language.value, key),
    err: (code: string) => errorText(language.value, code),
    problem: (code: string) => problemText(language.value, code),
    level: (code: string) => levelLabel(language.value, code),
  }
}
