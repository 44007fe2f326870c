import { describe, expect, it } from 'vitest'

import { printerTroubles } from '../../src/counter/receipt'
import { translate } from '../../src/i18n/locale'

describe('print: what the receipt sheet says of a printer', () => {
  it.each([
    // [the printer's reasons as the window hands them on, the sheet's lines in French]
    [['connecting-to-device'], ['L’imprimante ne répond pas : voyez si elle est allumée et branchée']],
    [['offline'], ['L’imprimante est hors ligne : voyez si elle est allumée']],
    [['media-empty', 'media-needed'], ['L’imprimante n’a plus de papier : mettez un rouleau']],
    [['door-open'], ['Le capot de l’imprimante est ouvert : refermez-le']],
    [['cover-open', 'media-jam'], ['Le capot de l’imprimante est ouvert : refermez-le', 'Le papier est coincé dans l’imprimante']],
    [['toner-low', 'paused'], ['L’imprimante signale : toner-low']],
    [[], []],
    ['connecting-to-device', []],
    [[3, ''], []],
  ])('%j', (reasons, lines) => {
    const said = printerTroubles(reasons).map((t) => translate('fr', t.key).replace('{reason}', t.reason ?? ''))
    expect(said).toEqual(lines)
  })
})
