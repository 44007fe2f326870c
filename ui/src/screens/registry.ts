// The view of each screen but the counter (which the shell keeps mounted).
// Each screen is a script of its own, loaded the first time it is opened, so
// the login loads only what it draws; the page's policy names every script by
// its hash. The shell passes each view only the props its screen is given
// (AppShell's screenProps).
import { defineAsyncComponent, type Component } from 'vue'

import type { Screen } from '../frame/menu'

export const SCREEN_VIEWS: Partial<Record<Exclude<Screen, 'counter'>, Component>> = {
  stock: defineAsyncComponent(() => import('./stock/StockScreen.vue')),
  purchases: defineAsyncComponent(() => import('./purchases/PurchasesScreen.vue')),
  history: defineAsyncComponent(() => import('./history/HistoryScreen.vue')),
  warehouses: defineAsyncComponent(() => import('./warehouses/WarehousesScreen.vue')),
  promotions: defineAsyncComponent(() => import('./promotions/PromotionsScreen.vue')),
  variants: defineAsyncComponent(() => import('./variants/VariantsScreen.vue')),
  dashboard: defineAsyncComponent(() => import('./dashboard/DashboardScreen.vue')),
  staff: defineAsyncComponent(() => import('./staff/StaffScreen.vue')),
  settings: defineAsyncComponent(() => import('./settings/SettingsScreen.vue')),
  deliveries: defineAsyncComponent(() => import('./deliveries/DeliveriesScreen.vue')),
  orders: defineAsyncComponent(() => import('./orders/OrdersScreen.vue')),
  collections: defineAsyncComponent(() => import('./collections/CollectionsScreen.vue')),
  phones: defineAsyncComponent(() => import('./phones/PhonesScreen.vue')),
  entry: defineAsyncComponent(() => import('./entry/EntryScreen.vue')),
  vat: defineAsyncComponent(() => import('./vat/VatScreen.vue')),
  expenses: defineAsyncComponent(() => import('./expenses/ExpensesScreen.vue')),
  returnables: defineAsyncComponent(() => import('./returnables/ReturnablesScreen.vue')),
  partners: defineAsyncComponent(() => import('./partners/PartnersScreen.vue')),
  reminders: defineAsyncComponent(() => import('./reminders/RemindersScreen.vue')),
  cheques: defineAsyncComponent(() => import('./cheques/ChequesScreen.vue')),
}
