// The current language, shared by the whole page: read once from storage,
// saved at every change, and applied to the document's lang and dir.
import { computed, ref } from 'vue'

import {
  directionOf,
  errorText,
  levelLabel,
  loadDictionary,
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
let asked = language.value // the last language chosen, maybe still loading

export function applyLanguage(doc: Pick<Document, 'documentElement'>, lang: Language): void {
  doc.documentElement.lang = lang
  doc.documentElement.dir = directionOf(lang)
}

export function useLanguage() {
  return {
    language,
    dir: computed(() => directionOf(language.value)),
    // The language's words are loaded first; of two quick choices the later wins.
    setLanguage(lang: Language): Promise<void> {
      asked = lang
      return loadDictionary(lang).then(
        () => {
          if (asked !== lang) return
          language.value = lang
          saveLanguage(storage(), lang)
        },
        (e: unknown) => console.error(`Korvane: the words of ${lang} did not load:`, e),
      )
    },
    t: (key: string) => translate(language.value, key),
    err: (code: string) => errorText(language.value, code),
    problem: (code: string) => problemText(language.value, code),
    level: (code: string) => levelLabel(language.value, code),
  }
}
