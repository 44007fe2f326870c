// Accent- and case-blind search over names in French and Arabic.

export function foldText(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '')
    .join(' ')
}

// True when the query has no word, or when one field holds every word.
export function matchesQuery(query: string, ...fields: readonly (string | null | undefined)[]): boolean {
  const words = foldText(query).split(' ').filter((w) => w !== '')
  if (words.length === 0) return true
  return fields.some((field) => {
    const folded = foldText(field ?? '')
    return words.every((w) => folded.includes(w))
  })
}

export function hasLetter(text: string): boolean {
  return /\p{L}/u.test(text)
}
