// The counter's keys: what a key press asks for, given whether the cart has lines.
export type KeyAction =
  | { kind: 'next_level' }
  | { kind: 'remove' }
  | { kind: 'hold' }
  | { kind: 'resume' }
  | { kind: 'pay' }
  | { kind: 'duplicate' }
  | { kind: 'select'; by: 1 | -1 }

export function counterKey(key: string, hasLines: boolean): KeyAction | undefined {
  switch (key) {
    case 'F6':
      return hasLines ? { kind: 'next_level' } : undefined
    case 'Delete':
      return hasLines ? { kind: 'remove' } : undefined
    case 'F8':
      return { kind: 'hold' }
    case 'F9':
      return { kind: 'resume' }
    case 'F10':
      return { kind: 'pay' }
    case 'F12':
      return { kind: 'duplicate' }
    case 'ArrowDown':
      return { kind: 'select', by: 1 }
    case 'ArrowUp':
      return { kind: 'select', by: -1 }
    default:
      return undefined
  }
}

// The selected line kept within the cart: at most the last index, at least 0.
export const clampSelection = (index: number, lines: number) => Math.max(0, Math.min(index, lines - 1))
