// Warehouses and vans: their stock, transfers between them and the van counts.
import { callHub } from './call'

// The counter's van list answers the same rows as the warehouses list.
export type CounterWarehouseDto = WarehouseDto
export interface WarehouseStockDto {
  product: string
  name_fr: string
  name_ar: string
  levels: [string, string][]
  by: [string, string][]
}
export interface WarehouseDto {
  id: string
  name: string
  active: boolean
  counter: boolean
  van: boolean
}
export interface TransferDto {
  command: string
  from: string
  to: string
  lines: { product: string; level: string; count: string }[]
  note: string
}
export interface VanSheetLineDto {
  product: string
  name_fr: string
  name_ar: string
  levels: [string, string][]
  expected: string
}
export interface VanCountDto {
  command: string
  van: string
  note: string
  lines: { product: string; level: string; count: string; expected: string }[]
}
export interface VanCountResultDto {
  product: string
  expected: string
  counted: string
  difference: string
}

export const hubWarehouses = () => callHub<CounterWarehouseDto[]>('hub_warehouses')
export const hubWarehouseStock = () => callHub<WarehouseStockDto[]>('hub_warehouse_stock')
export const hubSaveWarehouse = (form: WarehouseDto) => callHub<CounterWarehouseDto>('hub_save_warehouse', { form })
export const hubTransfer = (form: TransferDto) => callHub<unknown>('hub_transfer', { form })
export const hubSetCounterWarehouse = (warehouse: string) => callHub<null>('hub_set_counter_warehouse', { warehouse })
export const hubVanSheet = (van: string) => callHub<VanSheetLineDto[]>('hub_van_sheet', { van })
export const hubCountVan = (form: VanCountDto) => callHub<VanCountResultDto[]>('hub_count_van', { form })
