// The seeded generator of seeded.mjs, for the unit tests.
export function random(seed: number): () => number
