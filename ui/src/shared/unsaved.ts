// What the user typed or chose in a form and has not saved yet: a field of
// a form that can be submitted, whose value is no longer what it held when
// the user came to it, and whose form was not submitted or reset since.
// Searches, PINs and choices of whom to log in are no such input, nor the
// counter's scan field (its form has no button; the ticket is kept anyway).
type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement

const NOT_INPUT = new Set(['password', 'search', 'hidden', 'radio', 'submit', 'button', 'reset', 'file', 'image'])

function fieldOf(target: EventTarget | null): Field | undefined {
  const el = target as Field | null
  if (!el || !('form' in el) || !el.form) return undefined
  if (el instanceof HTMLInputElement ? NOT_INPUT.has(el.type) : !(el instanceof HTMLSelectElement || el instanceof HTMLTextAreaElement))
    return undefined
  // A form that can be submitted: a button in it submits (a button's type is submit unless said otherwise).
  if (!el.form.querySelector('button:not([type]), button[type="submit"], input[type="submit"]')) return undefined
  return el
}

function valueOf(field: Field): string {
  if (field instanceof HTMLInputElement && field.type === 'checkbox') return String(field.checked)
  if (field instanceof HTMLSelectElement && field.multiple) return [...field.selectedOptions].map((o) => o.value).join('\n')
  return field.value
}

export function watchUnsaved(doc: Document): { unsaved: () => boolean } {
  const before = new Map<Field, string>() // each field the user came to, and what it held then
  const forget = () => {
    for (const field of before.keys()) if (!field.isConnected) before.delete(field)
  }
  doc.addEventListener(
    'focusin',
    (e) => {
      const field = fieldOf(e.target)
      if (field && !before.has(field)) before.set(field, valueOf(field))
      forget()
    },
    true,
  )
  // Submitted or reset: what it holds now is what the form was sent with.
  const settled = (e: Event) => {
    for (const field of before.keys()) if (field.form === e.target) before.set(field, valueOf(field))
  }
  doc.addEventListener('submit', settled, true)
  doc.addEventListener('reset', settled, true)
  return {
    unsaved: () => [...before].some(([field, value]) => field.isConnected && fieldOf(field) !== undefined && valueOf(field) !== value),
  }
}
