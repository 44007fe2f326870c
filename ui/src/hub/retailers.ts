// The customers who order online: their invitations and their access.
import { callHub } from './call'

export interface RetailerDto {
  id: string
  customer_id: string
  customer: string
  revoked: boolean
  created_at: string
}
export interface RetailerInviteDto {
  code: string
  expires_in_secs: number
  link: string | null
}

export const hubRetailers = () => callHub<RetailerDto[]>('hub_retailers')
export const hubRetailerInvite = (customer: string) => callHub<RetailerInviteDto>('hub_retailer_invite', { customer })
export const hubRevokeRetailer = (retailer: string) => callHub<null>('hub_revoke_retailer', { retailer })
