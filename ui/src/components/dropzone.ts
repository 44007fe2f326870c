// What the file drop zone hands over: the first file, and nothing while an
// import runs.
export function fileToHand(busy: boolean, files: ArrayLike<File> | null | undefined): File | undefined {
  if (busy) return undefined
  return files?.[0] ?? undefined
}

// The chosen file of a file input; the input is cleared so that choosing the
// same file again is noticed.
export function takeChosenFile(input: { files: FileList | ArrayLike<File> | null; value: string }): File | undefined {
  const file = input.files?.[0] ?? undefined
  input.value = ''
  return file
}
