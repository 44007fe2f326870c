// Deliveries: the plan of a sale's delivery, the board's moves and the run sheet.
import { callHub } from './call'

export interface DeliveryDto {
  id: string
  sale: string
  number: string
  customer_name: string | null
  phone: string | null
  address: string
  note: string
  day: string
  driver: string
  vehicle: string
  status: 'planned' | 'on_the_way' | 'delivered' | 'failed' | 'cancelled'
  reason: string
  total: string
  due: string
  credited: string
  handed_out: [string, number][] // [returnable's name, containers]
  customer_holds: [string, number][] // [returnable's name, containers]
}
export interface DeliveryFormDto {
  command: string
  sale: string
  day: string
  driver: string
  vehicle: string
  address: string
  note: string
}
export interface DeliveryMoveDto {
  id: string
  to: string
  reason: string
  day: string
  driver: string
}
export interface RunSheetDto {
  day: string
  driver: string
  deliveries: DeliveryDto[]
  to_collect: string
}

export const hubDeliveryOf = (sale: string) => callHub<DeliveryDto | null>('hub_delivery_of', { sale })
export const hubPlanDelivery = (form: DeliveryFormDto) => callHub<DeliveryDto>('hub_plan_delivery', { form })
export const hubDeliveries = (from: string, to: string) => callHub<DeliveryDto[]>('hub_deliveries', { from, to })
export const hubMoveDelivery = (form: DeliveryMoveDto) => callHub<DeliveryDto>('hub_move_delivery', { form })
export const hubRunSheet = (day: string, driver: string) => callHub<RunSheetDto>('hub_run_sheet', { day, driver })
