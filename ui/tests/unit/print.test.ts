import { describe, expect, it } from 'vitest'

import { printerTroubles } from '../../src/counter/receipt'
import { translate } from '../../src/i18n/locale'
import { notSentKey } from '../../src/shared/printFrame'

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

describe('print: what a sheet says of a document the window did not send', () => {
  it.each([
    [{ sent: true }, undefined],
    [{ sent: false, reason: 'cancelled' }, undefined],
    [{ sent: false, reason: 'no_answer' }, 'Pas envoyé : le système d’impression ne répond pas, rien n’a été envoyé à l’imprimante'],
    [{ sent: false, reason: 'refused' }, 'Pas envoyé : l’imprimante refuse les impressions'],
    [{ sent: false, reason: 'unconfirmed' }, 'Le système d’impression ne répond plus : voyez si le document est sorti'],
    [{ sent: false }, 'Pas imprimé : l’impression a échoué'],
    [{ sent: false, reason: 'whatever' }, 'Pas imprimé : l’impression a échoué'],
  ])('%j', (outcome, said) => {
    const key = notSentKey(outcome)
    expect(key && translate('fr', key)).toBe(said)
  })
})
