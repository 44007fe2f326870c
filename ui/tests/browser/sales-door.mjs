// What the sales and goods screens' browser tests add to the demo door: the
// page's commands answering {value} or {error}, a page as the demo owner, and
// the print frames as they were announced, printed to PDF and PNG.
import { execFileSync } from 'node:child_process'
import path from 'node:path'

import { artifacts, call, openScreen } from './demo-door.mjs'

export { artifacts, startDemoDoor } from './demo-door.mjs'

export const hub = (page) => async (name, args = {}) => {
  const answer = await call(page, name, args)
  return 'ok' in answer ? { value: answer.ok } : { error: answer.err }
}

export async function ownerPage(door, lang = 'fr') {
  const { page, problems } = await openScreen(door, { lang })
  await page.setViewportSize({ width: 1400, height: 900 })
  return { page, call: hub(page), problems }
}

export const showScreen = (page, screen) => page.click(`nav.menu [data-screen="${screen}"]`)

// Keeps each print frame's text and whole document as it is announced.
export async function watchPrints(page) {
  await page.evaluate(() => {
    window.__prints = []
    window.addEventListener('korvane-print', (e) => {
      const frame = [...document.querySelectorAll('iframe')].at(-1)
      window.__prints.push({ text: e.detail, html: frame?.contentDocument?.documentElement.outerHTML ?? '' })
    })
  })
}
export const prints = (page) => page.evaluate(() => window.__prints)

// A printed frame's document as Chromium prints it to PDF, and its first
// page as a PNG to look at.
export async function printedPdf(page, html, name) {
  const pdf = path.join(artifacts, `${name}-a4.pdf`)
  const sheet = await page.context().newPage()
  await sheet.setContent(`<!doctype html>${html}`)
  await sheet.pdf({ path: pdf, preferCSSPageSize: true })
  await sheet.close()
  execFileSync('pdftoppm', ['-png', '-r', '70', '-f', '1', '-l', '1', '-singlefile', pdf, path.join(artifacts, `${name}-a4`)])
  return pdf
}
