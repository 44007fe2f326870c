// Shelf labels: the copies asked, the EAN-13 bars as runs, the printed
// digits and the frame's style sheet per sheet kind.
import type { PrintPage } from '../../shared/printFrame'

export type LabelSheet = 'roll' | 'a4'

export const MAX_COPIES = 240

// 1 to 3 digits, capped; anything else is 0 (printing is then disabled).
export function copiesOf(text: string): number {
  if (!/^\d{1,3}$/.test(text)) return 0
  return Math.min(Number(text), MAX_COPIES)
}

export interface BarRun {
  x: number
  width: number
}

// One rectangle per run of consecutive "1" modules.
export function barRuns(modules: string): BarRun[] {
  const runs: BarRun[] = []
  for (let i = 0; i < modules.length; i++) {
    if (modules[i] !== '1') continue
    const start = i
    while (i + 1 < modules.length && modules[i + 1] === '1') i++
    runs.push({ x: start, width: i - start + 1 })
  }
  return runs
}

// EAN-13 asks for blank space beside the bars: 11 modules before the first
// bar and 7 after the last. The drawing's own box carries them, so they hold
// whatever the label around it, on the roll's 50 mm as on the A4 sheet.
export const QUIET_BEFORE = 11
export const QUIET_AFTER = 7
export function barViewBox(modules: string): string {
  return `${-QUIET_BEFORE} 0 ${modules.length + QUIET_BEFORE + QUIET_AFTER} 40`
}

// The code as printed under the bars: 1 + 6 + 6 characters, blank-separated.
export function labelDigits(code: string): string {
  return [code.slice(0, 1), code.slice(1, 7), code.slice(7, 13)].join(' ')
}

// The A4 sheet is printed as pages of 3 × 8 labels, each page a grid of its
// own that ends with a page break: a grid's rows are not moved past a page's
// edge by every web view (WebKitGTK cuts the ninth row across two pages).
export const LABELS_PER_PAGE = 24

const SHEET_CSS: Record<LabelSheet, string> = {
  roll: '@page { size: 50mm 30mm; margin: 0 } body { margin: 0 } .label { width: 50mm; height: 30mm; page-break-after: always }',
  a4: '@page { size: A4; margin: 8mm } body { margin: 0 } .grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 2mm } .label { height: 33mm; border: 0.2mm dashed #bbb } .grid + .grid { break-before: page }',
}

// What the window's print adds: WebKitGTK takes a page's height down to a
// whole pixel, so a roll label exactly as high as its paper would run over
// into a blank page after each label.
export const LABEL_WINDOW_CSS: Record<LabelSheet, string> = {
  roll: '.label { height: calc(30mm - 1px) }',
  a4: '',
}

// The sheet the @page rule sets, for the window's print.
export const LABEL_PAGE: Record<LabelSheet, PrintPage> = {
  roll: { size: [50, 30], margins: [0, 0, 0, 0] },
  a4: { size: [210, 297], margins: [8, 8, 8, 8] },
}

// The printed copy of the preview's labels (not the preview's own box): the
// roll's one after the other, the A4 sheet's page by page.
export function fillLabels(doc: Document, into: HTMLElement, preview: HTMLElement, sheet: LabelSheet): void {
  const labels = [...preview.children]
  if (sheet === 'roll') {
    const roll = doc.createElement('div')
    for (const label of labels) roll.appendChild(doc.importNode(label, true))
    into.appendChild(roll)
    return
  }
  for (let i = 0; i < labels.length; i += LABELS_PER_PAGE) {
    const page = doc.createElement('div')
    page.className = 'grid'
    for (const label of labels.slice(i, i + LABELS_PER_PAGE)) page.appendChild(doc.importNode(label, true))
    into.appendChild(page)
  }
}
const COMMON_CSS =
  ' .label { box-sizing: border-box; padding: 1.5mm; font-family: Arial, sans-serif; color: #000; display: flex; flex-direction: column; align-items: center; justify-content: space-between; overflow: hidden } .name { font-size: 8pt; font-weight: 700; text-align: center; max-height: 2.4em; overflow: hidden } .price { font-size: 9pt } .digits { font: 8pt monospace; letter-spacing: 0.5mm } svg { width: 44mm; height: 12mm }'

export function labelCss(sheet: LabelSheet): string {
  return SHEET_CSS[sheet] + COMMON_CSS
}
