// The side menu's entries in the order the user dragged them into (kept as
// the preference `nav`), those the user's role sees.
import { computed, ref, type Ref } from 'vue'

import { mergeOrder, moveItem } from '../shared/lists'
import { clearPref, isTextList, readPref, writePref } from '../shared/prefs'
import { menuShows, SCREENS, type Screen, type Who } from './menu'

export function useMenuOrder(who: Ref<Who>) {
  const savedOrder = ref<string[]>(readPref('nav', [], isTextList))
  const order = computed(() => mergeOrder(SCREENS, savedOrder.value))
  const menu = computed(() => order.value.filter((s) => menuShows(s, who.value)))
  const reordered = computed(() => savedOrder.value.length > 0)

  function moveEntry(dragged: string, onto: Screen) {
    const list = order.value
    const next = moveItem(list, list.indexOf(dragged as Screen), list.indexOf(onto))
    savedOrder.value = next
    writePref('nav', next)
  }
  function resetOrder() {
    savedOrder.value = []
    clearPref('nav')
  }

  return { menu, reordered, moveEntry, resetOrder }
}
