// The flat scene drawings: shapes on a 300 × 200 canvas, each with a colour
// role of the style sheet (accent, ink, line, success, info, warning, paper).
export type Shape =
  | { rect: [number, number, number, number, number?]; fill: string }
  | { circle: [number, number, number]; fill: string }
  | { path: string; fill: string }

const ground = { rect: [20, 168, 260, 6, 3], fill: 'line' } as Shape

export const SCENE_NAMES = [
  'counter', 'stock', 'cheques', 'deliveries', 'entry', 'purchases', 'partners',
  'history', 'phones', 'staff', 'settings', 'empty', 'returnables', 'import',
] as const
export type SceneName = (typeof SCENE_NAMES)[number]

export const SCENES: Record<SceneName, Shape[]> = {
  counter: [ground, { rect: [40, 100, 220, 68, 6], fill: 'ink' }, { rect: [170, 60, 70, 40, 4], fill: 'info' }, { rect: [182, 70, 46, 14, 2], fill: 'paper' }, { path: 'M60 100h70l-10-22H70z', fill: 'accent' }, { rect: [88, 70, 14, 8], fill: 'warning' }],
  stock: [ground, { rect: [50, 40, 200, 128, 4], fill: 'line' }, { rect: [50, 100, 200, 6], fill: 'ink' }, { rect: [64, 60, 40, 40, 3], fill: 'accent' }, { rect: [112, 70, 36, 30, 3], fill: 'warning' }, { rect: [70, 120, 50, 48, 3], fill: 'info' }, { rect: [170, 126, 60, 42, 3], fill: 'success' }],
  cheques: [ground, { path: 'M190 60l40 20v10h-80V80z', fill: 'ink' }, { rect: [158, 92, 64, 60], fill: 'line' }, { rect: [150, 150, 80, 12], fill: 'ink' }, { rect: [40, 90, 100, 50, 6], fill: 'success' }, { rect: [52, 104, 50, 6], fill: 'paper' }, { rect: [52, 118, 30, 6], fill: 'paper' }],
  deliveries: [{ rect: [0, 160, 300, 24], fill: 'line' }, { rect: [60, 100, 120, 60, 6], fill: 'accent' }, { path: 'M180 116h40l24 24v20h-64z', fill: 'ink' }, { circle: [95, 164, 14], fill: 'ink' }, { circle: [215, 164, 14], fill: 'ink' }],
  entry: [ground, { rect: [70, 40, 90, 120, 6], fill: 'paper' }, { rect: [84, 60, 60, 6], fill: 'line' }, { rect: [84, 76, 44, 6], fill: 'line' }, { rect: [160, 70, 56, 96, 10], fill: 'ink' }, { circle: [188, 110, 14], fill: 'info' }],
  purchases: [ground, { rect: [60, 40, 80, 110, 4], fill: 'paper' }, { rect: [72, 60, 56, 6], fill: 'line' }, { rect: [72, 76, 40, 6], fill: 'line' }, { rect: [160, 96, 80, 72, 4], fill: 'warning' }, { rect: [160, 96, 80, 14], fill: 'accent' }],
  partners: [ground, { circle: [110, 80, 24], fill: 'accent' }, { path: 'M70 168c0-40 20-56 40-56s40 16 40 56z', fill: 'ink' }, { circle: [190, 86, 20], fill: 'info' }, { path: 'M156 168c0-34 16-48 34-48s34 14 34 48z', fill: 'success' }],
  history: [ground, { rect: [60, 36, 180, 132, 8], fill: 'paper' }, { rect: [80, 60, 140, 10], fill: 'line' }, { rect: [80, 84, 140, 10], fill: 'line' }, { rect: [80, 108, 90, 10], fill: 'accent' }, { rect: [80, 132, 120, 10], fill: 'line' }],
  phones: [ground, { rect: [110, 30, 80, 138, 12], fill: 'ink' }, { rect: [120, 46, 60, 100, 4], fill: 'info' }, { rect: [134, 70, 32, 32, 2], fill: 'paper' }],
  staff: [ground, { circle: [150, 76, 30], fill: 'accent' }, { path: 'M100 168c0-46 24-64 50-64s50 18 50 64z', fill: 'ink' }, { rect: [136, 130, 28, 20, 4], fill: 'warning' }],
  settings: [ground, { circle: [150, 100, 50], fill: 'ink' }, { circle: [150, 100, 22], fill: 'paper' }, { rect: [144, 36, 12, 20], fill: 'ink' }, { rect: [144, 144, 12, 20], fill: 'ink' }],
  empty: [ground, { rect: [90, 80, 120, 88, 6], fill: 'line' }, { path: 'M90 80l30-30h60l30 30z', fill: 'paper' }],
  returnables: [ground, { rect: [60, 110, 100, 58, 4], fill: 'warning' }, { rect: [72, 80, 14, 30, 4], fill: 'success' }, { rect: [96, 80, 14, 30, 4], fill: 'success' }, { rect: [120, 80, 14, 30, 4], fill: 'success' }, { path: 'M190 110a30 30 0 1 1 40 28', fill: 'accent' }],
  import: [ground, { rect: [90, 40, 90, 120, 6], fill: 'paper' }, { rect: [102, 60, 66, 8], fill: 'success' }, { rect: [102, 80, 66, 8], fill: 'line' }, { rect: [102, 100, 66, 8], fill: 'line' }, { path: 'M210 70v60M190 110l20 20 20-20', fill: 'accent' }],
}
