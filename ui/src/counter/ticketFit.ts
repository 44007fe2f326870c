// The ticket's lines scroll in their own box, which ends at the window's
// bottom (its bin and the footer under it, as under a short ticket): the page
// does not grow with the ticket. Measured after the browser's own layout, when
// the screen's size or the window's changes; never below a few lines, on a
// low window the page scrolls instead. The window's height alone changes no
// element's size here, so its resizing is heard too.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

const MIN_TICKET = 240 // px

// The box's greatest height in px, for the screen `section` whose ticket's
// lines are in `box`; undefined until first measured.
export function useTicketFit(section: Ref<HTMLElement | undefined>, box: () => HTMLElement | undefined): Ref<number | undefined> {
  const ticketMax = ref<number>()
  function fitTicket() {
    const el = box()
    if (!el || el.clientHeight === 0) return // hidden with the screen
    const border = 1 // px: the ticket's own, under the box
    ticketMax.value = Math.max(MIN_TICKET, Math.floor(innerHeight - (el.getBoundingClientRect().top + scrollY) - border))
  }
  let fitter: ResizeObserver | undefined
  let fitting = 0
  // In the next frame: a size set from inside the observer would be seen again in the same frame.
  function onResize() {
    if (fitting === 0) fitting = requestAnimationFrame(() => {
      fitting = 0
      fitTicket()
    })
  }
  onMounted(() => {
    fitter = new ResizeObserver(onResize)
    if (section.value) fitter.observe(section.value)
    window.addEventListener('resize', onResize)
  })
  onBeforeUnmount(() => {
    fitter?.disconnect()
    cancelAnimationFrame(fitting)
    window.removeEventListener('resize', onResize)
  })
  return ticketMax
}
