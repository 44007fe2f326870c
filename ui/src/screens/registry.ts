// The view of each screen but the counter (which the shell keeps mounted).
// Each screen is a script of its own, loaded the first time it is opened, so
// the login loads only what it draws; the page's policy names every script by
// its hash. The shell passes each view only the props its screen is given
// (AppShell's screenProps).
import { defineAsyncComponent, type Component } from 'vue'

import type { Screen } from '../frame/menu'

// A screen may write in a language other than the page's (a partner's
// message, a printed document): it is used once every language's words are in.
const view = (load: () => Promise<{ default: Component }>) =>
  defineAsyncComponent(() => Promise.all([load(), import('../i18n/every')]).then(([screen]) => screen))

export const SCREEN_VIEWS: Partial<Record<Exclude<Screen, 'counter'>, Component>> = {
  stock: view(() => import('./stock/StockScreen.vue')),
  purchases: view(() => import('./purchases/PurchasesScreen.vue')),
  history: view(() => import('./history/HistoryScreen.vue')),
  warehouses: view(() => import('./warehouses/WarehousesScreen.vue')),
  promotions: view(() => import('./promotions/PromotionsScreen.vue')),
  variants: view(() => import('./variants/VariantsScreen.vue')),
  dashboard: view(() => import('./dashboard/DashboardScreen.vue')),
  staff: view(() => import('./staff/StaffScreen.vue')),
  settings: view(() => import('./settings/SettingsScreen.vue')),
  deliveries: view(() => import('./deliveries/DeliveriesScreen.vue')),
  orders: view(() => import('./orders/OrdersScreen.vue')),
  collections: view(() => import('./collections/CollectionsScreen.vue')),
  phones: view(() => import('./phones/PhonesScreen.vue')),
  entry: view(() => import('./entry/EntryScreen.vue')),
  vat: view(() => import('./vat/VatScreen.vue')),
  expenses: view(() => import('./expenses/ExpensesScreen.vue')),
  returnables: view(() => import('./returnables/ReturnablesScreen.vue')),
  partners: view(() => import('./partners/PartnersScreen.vue')),
  reminders: view(() => import('./reminders/RemindersScreen.vue')),
  cheques: view(() => import('./cheques/ChequesScreen.vue')),
}
