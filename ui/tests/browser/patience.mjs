// How long a browser test waits for what it needs (an element, a request,
// a page, a message sent): long enough for a loaded or two-core machine,
// short enough that what never comes fails saying what it waited for
// rather than running into the test runner's timeout.
export const PATIENCE_MS = 120_000

// Waits until `check()` holds, looking again every `step` ms; once the
// patience is over, throws saying `what` it waited for and what `seen()`
// says there is instead.
export async function until(check, what, seen = () => 'it not yet so', step = 50) {
  const end = Date.now() + PATIENCE_MS
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`waited ${PATIENCE_MS / 1000} s for ${what}; saw ${await seen()}`)
    await new Promise((r) => setTimeout(r, step))
  }
}
