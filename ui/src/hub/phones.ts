// The paired phones and their pairing codes.
import { callHub } from './call'

export interface PhoneDto {
  id: string
  name: string | null
  revoked: boolean
  role: string
}
export interface PairingCodeDto {
  code: string
  expires_in_secs: number
  qr_svg: string | null
}

export const hubPhones = () => callHub<PhoneDto[]>('hub_phones')
export const hubPairingCode = (owner: boolean) => callHub<PairingCodeDto>('hub_pairing_code', { owner })
export const hubRevokePhone = (phone: string) => callHub<null>('hub_revoke_phone', { phone })
