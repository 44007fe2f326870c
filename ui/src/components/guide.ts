import type { IconName } from './icons'

// The guide panel's topics and the icons of their three steps.
export const GUIDE_STEPS = {
  counter: ['scan', 'box', 'cash'],
  stock: ['stock', 'upload', 'alert'],
  cheques: ['cheque', 'bank', 'check'],
  deliveries: ['pin', 'hand', 'printer'],
  entry: ['camera', 'zoom_in', 'check'],
  purchases: ['invoice', 'grip', 'stock'],
  partners: ['partners', 'credit', 'history'],
  history: ['history', 'printer', 'return'],
  phones: ['qr', 'camera', 'shield'],
  staff: ['user', 'lock', 'star'],
  settings: ['settings', 'clock', 'shield'],
  returnables: ['box', 'truck', 'return'],
} as const satisfies Record<string, readonly [IconName, IconName, IconName]>

export type GuideTopic = keyof typeof GUIDE_STEPS
