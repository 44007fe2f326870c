// Runs a load at once and then every so often while the component lives.
import { onBeforeUnmount, onMounted, type Ref } from 'vue'

export function usePoll(run: () => unknown, everyMs: number): void {
  let timer: ReturnType<typeof setInterval> | undefined
  onMounted(() => {
    void run()
    timer = setInterval(run, everyMs)
  })
  onBeforeUnmount(() => clearInterval(timer))
}

// Sets a polled answer only when it differs from the one held: the same
// answer every few seconds then redraws nothing in an idle window.
export function setIfChanged<T>(target: Ref<T>, answer: T): void {
  if (JSON.stringify(target.value) !== JSON.stringify(answer)) target.value = answer
}
