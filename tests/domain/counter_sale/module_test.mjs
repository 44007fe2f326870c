// Node test of the counter module: runs the scenario files of data/ through
// CounterSession (same format and same expected bytes as the native test),
// then checks what only the module does: the thrown construction Error, the
// 32-bit approval flag, free(), settle and checkPhoto.
// Usage: node module_test.mjs <counter-node.cjs> <data folder>
import { createRequire } from 'node:module'
import { readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import assert from 'node:assert/strict'

const [modulePath, dataDir] = process.argv.slice(2)
const createCounterModule = createRequire(import.meta.url)(modulePath)
const m = await createCounterModule()

let failures = 0
function fail(where, expected, actual) {
  failures++
  console.error(`${where}\n  expected: ${expected}\n  actual:   ${actual}`)
}

function runScenario(name) {
  const lines = readFileSync(join(dataDir, name), 'utf8').split('\n')
  let i = 0
  let session = null
  let snapshot = ''
  const nextAnswer = () => {
    while (i < lines.length && (lines[i] === '' || lines[i].startsWith('#'))) i++
    return i < lines.length ? lines[i++] : '<end of file>'
  }
  while (i < lines.length) {
    const step = lines[i++]
    const at = `${name}:${i}`
    if (step === '' || step.startsWith('#')) continue
    let actual
    let expected
    if (step === 'snapshot') {
      snapshot = ''
      while (i < lines.length && lines[i] !== '') snapshot += lines[i++] + '\n'
      session?.free()
      session = new m.CounterSession(snapshot)
      continue
    } else if (step.startsWith('make ')) {
      expected = step.slice(5)
      try {
        new m.CounterSession(snapshot).free()
        actual = 'a session'
      } catch (e) {
        actual = e.message
      }
    } else if (step.startsWith('apply ')) {
      actual = session.apply(step.slice(6))
      expected = nextAnswer()
    } else if (step === 'view') {
      actual = session.view()
      expected = nextAnswer()
    } else if (step === 'checkout true' || step === 'checkout false') {
      actual = session.checkout(step === 'checkout true')
      expected = nextAnswer()
    } else if (step === 'reset') {
      session.reset()
      continue
    } else if (step.startsWith('stock ')) {
      actual = session.setOnHand(step.slice(6)) || 'taken'
      expected = nextAnswer()
    } else {
      throw new Error(`${at}: unknown step ${step}`)
    }
    if (actual !== expected) fail(`${at} ${step}`, expected, actual)
  }
  session?.free()
}

const scenarios = readdirSync(dataDir).filter((f) => f.startsWith('scenario-'))
assert.ok(scenarios.length > 0, 'no scenario files')
scenarios.forEach(runScenario)

// Construction words arrive as the message of a thrown Error.
for (const [text, word] of [['{}', 'snapshot'], ['not json', 'snapshot']]) {
  assert.throws(() => new m.CounterSession(text), (e) => e instanceof Error && e.message === word)
}

// The approval flag: any non-zero value counts as true; free() twice is harmless.
const snapshot = readFileSync(join(dataDir, 'scenario-counter.txt'), 'utf8').split('\nsnapshot\n')[1].split('\n\n')[0]
const approve = new m.CounterSession(snapshot.replace('"policy":"block"', '"policy":"approve"'))
approve.apply('{"add":["0190a000-0000-7000-8000-000000000001","carton","1"]}')
assert.equal(approve.checkout(false), '{"error":"needs_approval"}')
assert.equal(approve.checkout(0), '{"error":"needs_approval"}')
assert.ok(approve.checkout(2).startsWith('{"checkout":'))
assert.ok(approve.checkout(true).startsWith('{"checkout":'))
approve.free()
approve.free()
assert.throws(() => approve.view())

// Texts beyond ASCII reach the module as the same UTF-8: barcodes of two-,
// three- and four-byte characters, short and long enough to outgrow a
// one-byte-a-character copy of the text.
for (const repeat of [1, 1000]) {
  const code = `١١٣-boîte-${'€📦'.repeat(repeat)}`
  const s = new m.CounterSession(snapshot.replace('["112","carton"]', `["112","carton"],[${JSON.stringify(code)},"pack6"]`))
  const line = JSON.parse(s.apply(JSON.stringify({ scan: code }))).view.lines[0]
  assert.deepEqual([line.level, line.unit], ['pack6', '280.00'])
  s.free()
}

// settle answers JSON text whatever it is given.
assert.ok(JSON.parse(m.settle('{}')).error)

// checkPhoto reads any byte array: pure red is grey 76, too dark and blurry.
const red = new Uint8ClampedArray(600 * 600 * 4)
for (let p = 0; p < red.length; p += 4) { red[p] = 255; red[p + 3] = 255 }
assert.equal(m.checkPhoto(600, 600, red), '{"brightness":76,"glare":0,"issues":["blurry"],"sharpness":0}')
assert.equal(m.checkPhoto(600, 600, red.subarray(1)), '{"error":"size"}')
assert.equal(m.checkPhoto(0, 0, new Uint8Array(0)), '{"error":"size"}')
assert.equal(m.checkPhoto(1025, 1, new Uint8Array(1025 * 4).fill(200)),
  '{"brightness":200,"glare":0,"issues":["blurry","too_small"],"sharpness":0}')

if (failures) {
  console.error(`${failures} scenario step(s) differ`)
  process.exit(1)
}
console.log(`counter module: ${scenarios.length} scenario file(s) and module checks passed`)
