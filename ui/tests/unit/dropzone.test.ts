import { describe, expect, it } from 'vitest'

import { fileToHand, takeChosenFile } from '../../src/components/dropzone'

const csv = (name: string) => ({ name }) as File

describe('file drop zone', () => {
  it.each([
    ['one file', false, [csv('a.csv')], 'a.csv'],
    ['two files: only the first', false, [csv('a.csv'), csv('b.csv')], 'a.csv'],
    ['busy: the drop is ignored', true, [csv('a.csv')], undefined],
    ['no file', false, [], undefined],
  ])('%s', (_, busy, files, name) => {
    expect(fileToHand(busy, files)?.name).toBe(name)
  })

  it('hands the same chosen file over twice, the input cleared each time', () => {
    const input = { files: [csv('cat.csv')], value: 'C:\\fakepath\\cat.csv' }
    expect(takeChosenFile(input)?.name).toBe('cat.csv')
    expect(input.value).toBe('')
    input.value = 'C:\\fakepath\\cat.csv'
    expect(takeChosenFile(input)?.name).toBe('cat.csv')
    expect(input.value).toBe('')
  })
})
