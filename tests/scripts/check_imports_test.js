// Imports that scripts/check-imports must let pass and must refuse, each in a
// module of its own in a small front end, and the circles it must find.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('fs')
const os = require('os')
const path = require('path')
const { spawnSync } = require('child_process')

const script = path.join(__dirname, '..', '..', 'scripts', 'check-imports')
const trees = []

function run(files) {
  const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'check-imports-'))
  trees.push(tree)
  for (const [file, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(tree, file)), { recursive: true })
    fs.writeFileSync(path.join(tree, file), text)
  }
  return spawnSync(process.execPath, [script, tree], { encoding: 'utf8' })
}

// The room: a folder with an entry, its insides, and a folder without one.
const ROOM = {
  'ui/src/counter/index.ts': "export { keep } from './keep'\n",
  'ui/src/counter/keep.ts': 'export const keep = 1\n',
  'ui/src/counter/Screen.vue': '<template><p /></template>\n',
  'ui/src/counter/sub/deep.ts': "import { keep } from '../keep'\nexport const deep = keep\n",
  'ui/src/shared/lists.ts': 'export const lists = 1\n',
}

// [importing module, its text, the line of the import refused (or null)]
const rows = [
  ['ui/src/frame/a.ts', "import { keep } from '../counter'\n", null],
  ['ui/src/frame/b.ts', "import { keep } from '../counter/index'\n", null],
  ['ui/src/frame/c.ts', "import { lists } from '../shared/lists'\nimport { ref } from 'vue'\nimport t from '@counter/counter.mjs'\n", null],
  ['ui/src/counter/d.ts', "import { keep } from './keep'\nimport S from './Screen.vue'\n", null],
  ['ui/src/frame/e.ts', "// import { keep } from '../counter/keep'\n/* import { keep } from '../counter/keep' */\nexport const e = 1\n", null],
  ['ui/src/frame/F.vue', "<template><p>import { keep } from '../counter/keep'</p></template>\n<script setup lang=\"ts\">\nimport { keep } from '../counter'\n</script>\n", null],
  ['ui/src/frame/g.ts', "export const g = 1\nimport { keep } from '../counter/keep'\n", 2],
  ['ui/src/frame/h.ts', "import type { Keep } from '../counter/keep'\n", 1],
  ['ui/src/frame/i.ts', "/*\n two lines\n*/\nexport { keep } from '../counter/keep'\n", 4],
  ['ui/src/frame/j.ts', "export const load = () => import('../counter/Screen.vue')\n", 1],
  ['ui/src/frame/k.ts', "import {\n  keep,\n} from '../counter/keep'\n", 1],
  ['ui/src/frame/l.ts', "import '../counter/keep'\n", 1],
  ['ui/src/frame/m.ts', "import raw from '../counter/keep?raw'\n", 1],
  ['ui/src/frame/n.ts', "import { keep } from '../frame/../counter/keep'\n", 1],
  ['ui/src/o.ts', "import { deep } from './counter/sub/deep'\n", 1],
  ['ui/src/frame/P.vue', "<template>\n  <p />\n</template>\n<script setup lang=\"ts\">\n// why\nimport { keep } from '../counter/keep'\n</script>\n", 6],
]

test('imports that pass and that reach past a folder\'s entry', () => {
  const files = { ...ROOM }
  for (const [file, text] of rows) files[file] = text
  const result = run(files)
  assert.strictEqual(result.status, 1, result.stderr)
  const told = new Map()
  for (const line of result.stderr.split('\n')) {
    const m = /^(\S+?):(\d+): imports .*, past its entry ui\/src\/counter\/index\.ts$/.exec(line)
    if (m) told.set(m[1], (told.get(m[1]) ?? []).concat(Number(m[2])))
  }
  const wrong = []
  for (const [file, , line] of rows) {
    const said = told.get(file) ?? []
    if (JSON.stringify(said) !== JSON.stringify(line === null ? [] : [line])) wrong.push(`${file}: ${JSON.stringify(said)}`)
  }
  assert.deepStrictEqual(wrong, [])
  assert.doesNotMatch(result.stderr, /import circle/)
})

test('circles among the modules, whatever the form of their imports', () => {
  const result = run({
    // Two modules, one leg a type-only import.
    'ui/src/hub.ts': "import type { Sale } from './counter/sale'\nexport const LOST = 'offline'\n",
    'ui/src/counter/sale.ts': "import { LOST } from '../hub'\nexport type Sale = string\n",
    // Three, one leg loaded later.
    'ui/src/x.ts': "import { y } from './y'\n",
    'ui/src/y.ts': "export { z as y } from './z'\n",
    'ui/src/z.ts': "export const z = () => import('./x')\n",
    // Itself.
    'ui/src/self.ts': "import { self } from './self'\n",
    // A diamond is no circle.
    'ui/src/top.ts': "import './left'\nimport './right'\n",
    'ui/src/left.ts': "import './bottom'\n",
    'ui/src/right.ts': "import './bottom'\n",
    'ui/src/bottom.ts': 'export {}\n',
  })
  assert.strictEqual(result.status, 1, result.stderr)
  const circles = result.stderr.split('\n').filter((l) => l.startsWith('import circle: ')).sort()
  assert.deepStrictEqual(circles, [
    'import circle: ui/src/counter/sale.ts → ui/src/hub.ts → ui/src/counter/sale.ts',
    'import circle: ui/src/self.ts → ui/src/self.ts',
    'import circle: ui/src/x.ts → ui/src/y.ts → ui/src/z.ts → ui/src/x.ts',
  ])
})

test('a front end without faults passes', () => {
  const result = run({ ...ROOM, 'ui/src/frame/a.ts': "import { keep } from '../counter'\n" })
  assert.strictEqual(result.status, 0, result.stderr)
})

test.after(() => {
  for (const tree of trees) fs.rmSync(tree, { recursive: true, force: true })
})
