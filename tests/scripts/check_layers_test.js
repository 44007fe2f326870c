// Include lines that scripts/check-layers must let pass and must refuse, one
// row each, written into a small tree of their own.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('fs')
const os = require('os')
const path = require('path')
const { execFileSync, spawnSync } = require('child_process')

const script = path.join(__dirname, '..', '..', 'scripts', 'check-layers')
const tree = fs.mkdtempSync(path.join(os.tmpdir(), 'check-layers-'))
const ABOVE = 'a layer above it'
const OUTSIDE = 'outside the layers'

// [folder of the including file, its include line, the fault or null]
const rows = [
  ['hub', '#include "domain/kernel/money.hpp"', null],
  ['hub', '#include "hub/store.hpp"', null],
  ['desktop', '#include <hub/store.hpp>', null],
  ['shell', '#include "desktop/handlers/frame.hpp"', null],
  ['hub', '#include "../domain/kernel/money.hpp"', null],
  ['hub', '#include "beside.hpp"', null],
  ['hub', '#include <vector>', null],
  ['hub', '#include <tl/expected.hpp>', null],
  ['hub', '#include "sqlite3.h"', null],
  ['hub', '// #include "desktop/handlers/frame.hpp"', null],
  // Found beside the file first, as the compiler looks for it.
  ['hub', '#include "desktop/beside.hpp"', null],
  // From hub/sub/, "../desktop/" is hub/desktop/.
  ['hub/sub', '#include "../desktop/beside.hpp"', null],
  ['tests/hub', '#include "desktop/handlers/frame.hpp"', null],
  ['bench', '#include "tests/hub/support.hpp"', null],
  ['hub', '#include "desktop/handlers/frame.hpp"', ABOVE],
  ['hub', '#include <desktop/handlers/frame.hpp>', ABOVE],
  ['hub', '#include "../desktop/handlers/frame.hpp"', ABOVE],
  ['hub', '#include "hub/../desktop/handlers/frame.hpp"', ABOVE],
  ['hub', '#include "./../desktop/handlers/frame.hpp"', ABOVE],
  ['hub', '  #  include   "desktop/handlers/frame.hpp"  // why', ABOVE],
  ['hub', '#include_next <desktop/handlers/frame.hpp>', ABOVE],
  ['hub', `#include "${tree}/desktop/handlers/frame.hpp"`, ABOVE],
  ['domain/kernel', '#include "../../hub/store.hpp"', ABOVE],
  ['shell', '#include "ui/dist/index.h"', ABOVE],
  ['domain', '#include "tests/hub/support.hpp"', OUTSIDE],
  ['desktop', '#include "../bench/big_books.hpp"', OUTSIDE],
  ['relay', '#include <fuzz/seeds.hpp>', OUTSIDE],
]

const present = [
  'domain/kernel/money.hpp', 'hub/store.hpp', 'hub/beside.hpp', 'hub/desktop/beside.hpp',
  'desktop/handlers/frame.hpp', 'tests/hub/support.hpp', 'bench/big_books.hpp', 'fuzz/seeds.hpp',
  'ui/dist/index.h',
]
const fileOf = (row, i) => `${row[0]}/row${i}.cpp`

test('include lines that pass and that fail the layering check', () => {
  execFileSync('git', ['init', '-q', tree])
  for (const f of present) {
    fs.mkdirSync(path.dirname(path.join(tree, f)), { recursive: true })
    fs.writeFileSync(path.join(tree, f), '')
  }
  rows.forEach((row, i) => {
    fs.mkdirSync(path.join(tree, row[0]), { recursive: true })
    fs.writeFileSync(path.join(tree, fileOf(row, i)), `// row ${i}\n${row[1]}\n`)
  })
  const run = spawnSync(process.execPath, [script, tree], { encoding: 'utf8' })
  assert.strictEqual(run.status, 1, run.stderr)
  const told = new Map()
  for (const line of run.stderr.split('\n')) {
    const m = /^(\S+?):(\d+): (.*)$/.exec(line)
    if (m) told.set(m[1], `${m[2]}: ${m[3]}`)
  }
  const wrong = []
  rows.forEach((row, i) => {
    const said = told.get(fileOf(row, i)) ?? 'passed'
    const right = row[2] === null ? said === 'passed' : said.startsWith('2: ') && said.endsWith(row[2])
    if (!right) wrong.push(`${row[0]}: ${row[1]} -> ${said}`)
  })
  assert.deepStrictEqual(wrong, [])
})

test.after(() => fs.rmSync(tree, { recursive: true, force: true }))
