// What scripts/check-refusals reads as the words a command can answer, and
// when a word counts as having its text.
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('fs')
const os = require('os')
const path = require('path')
const { spawnSync } = require('child_process')

const script = path.join(__dirname, '..', '..', 'scripts', 'check-refusals')
const { refusalWords, codeWords, dictionaryKeys, hasText } = require(script)

const words = (src) => refusalWords(src).map((f) => f.word)

test('the words a body, a handler or a mapper refuses with', () => {
  const rows = [
    // [C++ source, the words read from it]
    ['T f() { return tl::unexpected(std::string("payment")); }', ['payment']],
    ['T f() { if (!x) return tl::unexpected("pack"); }', ['pack']],
    ['T f() { return tl::make_unexpected(std::string("pack")); }', ['pack']],
    ['void h(Invocation& call) { if (!s) call.responder.reject("login"); }', ['login']],
    ['void h() { return call.responder.reject(told ? std::string("already_recorded") : told.error()); }', ['already_recorded']],
    ['T f() { return tl::unexpected(std::string(kind == "retail" ? "customer" : "supplier")); }', ['customer', 'supplier']],
    [`tl::unexpected<std::string> refuse(std::string word) { return tl::unexpected(std::move(word)); }
      T f() { if (!to) return refuse("status"); }`, ['status']],
    ['T f() { auto fail = [](const char* code) { return tl::unexpected(std::string(code)); }; if (!id) return fail("id"); }', ['id']],
    ['T f() { const auto refuse = [] { return tl::unexpected(std::string("field")); }; }', ['field']],
    [`std::string cheque_error(const hub::HubError& error) {
        switch (error.kind()) { case K::PeriodLocked: return "period"; default: return "failed"; } }`, ['period', 'failed']],
    ['Refusal require_session(const std::optional<Session>& s) { if (!s) return std::string("login"); return std::nullopt; }', ['login']],
    [`std::string variant_error(const hub::HubError& e) {
        static constexpr const char* kWords[] = {"model", "label"};
        if (e.code() < std::size(kWords)) return kWords[e.code()];
        return "failed"; }`, ['model', 'label', 'failed']],
    [`T f(const hub::HubError& e) {
        static constexpr const char* kWords[] = {"movement", "code"};
        return tl::unexpected(std::string(kWords[e.code()])); }`, ['movement', 'code']],
    [`std::string_view to_word(ProblemKind kind) {
        switch (kind) { case ProblemKind::Header: return "header"; case ProblemKind::VatClass: return "vatclass"; }
        return "unknown"; }`, ['header', 'vatclass', 'unknown']],
    // Not refusal words.
    ['constexpr std::array<const char*, 2> kPartnerWords = {"id", "terms"}; void f() { problem = kPartnerWords[0]; }', []],
    ['T f() { return tl::unexpected("id " + std::string(text)); }', []],
    ['T f() { return tl::unexpected(std::string("switch: ") + e.what()); }', []],
    ['void h() { if (!optional_argument(call, "owner", owner)) return; }', []],
    ['T f() { return Session{std::string(id), name, "owner"}; }', []],
    ['bool f() { return m.role == "owner"; }', []],
    ['std::string method_word(Method m) { return "cash"; }', []],
    ['T f() { return tl::unexpected(lookup("name")); }', []],
    ['T f() { out.state = "offline"; return out; }', []],
    ['T f() {\n  // return tl::unexpected("commented");\n  /* reject("old") */ return x; }', []],
    ['T f() { return tl::unexpected(R"(raw)"); }', ['raw']],
  ]
  for (const [src, expected] of rows) assert.deepStrictEqual(words(src), expected, src)
})

test('a word is found on its own line', () => {
  assert.deepStrictEqual(refusalWords('T f() {\n  if (a) return x;\n  return tl::unexpected("pack");\n}'), [{ word: 'pack', line: 3 }])
})

test("the relay client's codes", () => {
  const src = `namespace relay {
    namespace code {
    inline constexpr std::string_view offline = "offline";  // no reply
    inline constexpr std::string_view not_found = "not_found";
    }  // namespace code
    inline constexpr const char* kPath = "v1";
    }`
  assert.deepStrictEqual(codeWords(src).map((f) => f.word), ['offline', 'not_found'])
})

test('the keys under which a word has its text', () => {
  const rows = [
    // [a dictionary's keys, has "payment" its text]
    [['err.payment'], true],
    [['err.counter.payment'], true],
    [['problem.payment'], true],
    [['err.payments'], false],
    [['err.counter.payments'], false],
    [['err.a.b.payment'], false],
    [['sale.payment', 'payment'], false],
    [[], false],
  ]
  for (const [keys, has] of rows) assert.strictEqual(hasText(new Set(keys), 'payment'), has, keys.join(' '))
  const dictionary = 'export const en: Record<MessageKey, string> = {\n  "err.login": "Log in",\n\n  "a.b": "say \\"x\\": y",\n}\n'
  assert.deepStrictEqual([...dictionaryKeys(dictionary)], ['err.login', 'a.b'])
})

// A tree with one body refusing with "payment", and the three dictionaries.
function tree(fr, ar, en) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'check-refusals-'))
  fs.mkdirSync(path.join(root, 'desktop/commands'), { recursive: true })
  fs.mkdirSync(path.join(root, 'ui/src/i18n'), { recursive: true })
  fs.writeFileSync(path.join(root, 'desktop/commands/sale.cpp'), 'T sale() {\n  return tl::unexpected(std::string("payment"));\n}\n')
  const dictionary = (keys) => `export const d = {\n${keys.map((k) => `  "${k}": "text",\n`).join('')}}\n`
  for (const [lang, keys] of [['fr', fr], ['ar', ar], ['en', en]]) fs.writeFileSync(path.join(root, `ui/src/i18n/${lang}.ts`), dictionary(keys))
  return root
}

test('the check fails on a word that a dictionary has no text for, and names it', () => {
  const rows = [
    // [fr, ar, en keys, exit status, dictionaries named]
    [['err.payments'], ['err.payments'], ['err.payments'], 1, 'fr.ts, ui/src/i18n/ar.ts, ui/src/i18n/en.ts'],
    [['err.payment'], [], ['err.counter.payment'], 1, 'ar.ts'],
    [['err.payment'], ['err.payment'], ['err.payment'], 0, null],
  ]
  for (const [fr, ar, en, status, named] of rows) {
    const root = tree(fr, ar, en)
    const run = spawnSync(process.execPath, [script, root], { encoding: 'utf8' })
    fs.rmSync(root, { recursive: true, force: true })
    assert.strictEqual(run.status, status, run.stderr)
    if (named) assert.match(run.stderr, new RegExp(`^"payment" \\(desktop/commands/sale.cpp:2\\) has no text in ui/src/i18n/${named}\\n`))
  }
})
