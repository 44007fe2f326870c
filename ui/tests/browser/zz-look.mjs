// scratch: screenshots of the field screens (not a test)
import { DEMO_OWNER_PIN, loginAs, openPage, openScreen, shot, speak, startDoor } from './field-support.mjs'
const door = await startDoor({ rebuild: true })
try {
  const { page } = await openPage(door)
  await loginAs(page, 'owner', DEMO_OWNER_PIN)
  for (const lang of (process.env.LANGS ?? 'fr,ar,en').split(',')) {
    await speak(page, lang)
    for (const s of (process.env.SCREENS ?? 'deliveries,orders,collections,phones,entry,settings').split(',')) {
      await openScreen(page, s)
      await page.waitForTimeout(1500)
      await shot(page, `look-${s}-${lang}`)
    }
  }
} finally {
  await door.stop()
}
