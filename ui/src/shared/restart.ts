// The settings actions that restart the program (demo reset, switch to real
// books, the counter's warehouse) are never answered: the program ends and
// starts again with nobody logged in. In the window the page goes with the
// window, and the new program's window opens on the login. In a browser the
// door comes back on the address and token the page holds: the page waits
// for the new program to answer with no session, then reloads itself into
// the login gate. A refusal, on the other hand, is answered with its code
// and nothing restarts; the connection lost as the program ends is the
// restart, not a refusal.
import { CONNECTION_LOST, callHub, errorCode } from '../hub/call'

export interface RestartWatch {
  done: Promise<void> // settles once the new program answers
  stop: () => void
}

type Ask = () => Promise<unknown>

export function watchRestart(askSession: Ask = () => callHub('hub_session'), everyMs = 1000): RestartWatch {
  let timer: ReturnType<typeof setTimeout> | undefined
  let stopped = false
  const done = new Promise<void>((resolve) => {
    const tick = async () => {
      if (stopped) return
      try {
        // The old program still holds the session; the new one has none.
        if ((await askSession()) === null) return resolve()
      } catch {
        // not back yet
      }
      if (!stopped) timer = setTimeout(tick, everyMs)
    }
    timer = setTimeout(tick, everyMs)
  })
  return {
    done,
    stop() {
      stopped = true
      clearTimeout(timer)
    },
  }
}

// Runs a restarting command. Resolves with the refusal's code, or never
// settles: the page reloads once the program is back.
export async function restartWith(
  command: () => Promise<unknown>,
  reload = () => location.reload(),
  askSession?: Ask,
): Promise<string> {
  const watch = watchRestart(askSession)
  void watch.done.then(reload)
  try {
    await command()
  } catch (e) {
    // A refusal is the core's text; a broken connection is the program ending.
    if (typeof e === 'string' && e !== CONNECTION_LOST) {
      watch.stop()
      return errorCode(e)
    }
  }
  return new Promise<string>(() => {})
}
