// Runs a load at once and then every so often while the component lives.
import { onBeforeUnmount, onMounted } from 'vue'

export function usePoll(run: () => unknown, everyMs: number): void {
  let timer: ReturnType<typeof setInterval> | undefined
  onMounted(() => {
    void run()
    timer = setInterval(run, everyMs)
  })
  onBeforeUnmount(() => clearInterval(timer))
}
