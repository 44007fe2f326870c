// The view of each screen but the counter (which the shell keeps mounted).
// Every screen is bundled into the page's one script: the embedded files are
// the page, one script, one style sheet, the counter module and the
// command-call module, and the page's policy names each script by its hash.
// The shell passes each view only the props its screen is given
// (AppShell's screenProps).
import type { Component } from 'vue'

import type { Screen } from '../frame/menu'
import ChequesScreen from './cheques/ChequesScreen.vue'
import CollectionsScreen from './collections/CollectionsScreen.vue'
import DashboardScreen from './dashboard/DashboardScreen.vue'
import DeliveriesScreen from './deliveries/DeliveriesScreen.vue'
import EntryScreen from './entry/EntryScreen.vue'
import ExpensesScreen from './expenses/ExpensesScreen.vue'
import HistoryScreen from './history/HistoryScreen.vue'
import OrdersScreen from './orders/OrdersScreen.vue'
import PartnersScreen from './partners/PartnersScreen.vue'
import PhonesScreen from './phones/PhonesScreen.vue'
import PromotionsScreen from './promotions/PromotionsScreen.vue'
import PurchasesScreen from './purchases/PurchasesScreen.vue'
import RemindersScreen from './reminders/RemindersScreen.vue'
import ReturnablesScreen from './returnables/ReturnablesScreen.vue'
import SettingsScreen from './settings/SettingsScreen.vue'
import StaffScreen from './staff/StaffScreen.vue'
import StockScreen from './stock/StockScreen.vue'
import VariantsScreen from './variants/VariantsScreen.vue'
import VatScreen from './vat/VatScreen.vue'
import WarehousesScreen from './warehouses/WarehousesScreen.vue'

export const SCREEN_VIEWS: Partial<Record<Exclude<Screen, 'counter'>, Component>> = {
  stock: StockScreen,
  purchases: PurchasesScreen,
  history: HistoryScreen,
  warehouses: WarehousesScreen,
  promotions: PromotionsScreen,
  variants: VariantsScreen,
  dashboard: DashboardScreen,
  staff: StaffScreen,
  settings: SettingsScreen,
  deliveries: DeliveriesScreen,
  orders: OrdersScreen,
  collections: CollectionsScreen,
  phones: PhonesScreen,
  entry: EntryScreen,
  vat: VatScreen,
  expenses: ExpensesScreen,
  returnables: ReturnablesScreen,
  partners: PartnersScreen,
  reminders: RemindersScreen,
  cheques: ChequesScreen,
}
