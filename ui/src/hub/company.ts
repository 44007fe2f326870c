// The company's own particulars, printed as the seller on its documents.
import { callHub } from './call'

// A party's particulars as the documents print them: the seller's, a buyer's,
// a partner's.
export interface PartyDto {
  name: string
  address: string
  phone: string
  nif: string
  nis: string
  rc: string
  ai: string
}
export interface CompanyDto extends PartyDto {
  footer: string
}

export const hubCompany = () => callHub<CompanyDto>('hub_company')
export const hubSaveCompany = (company: CompanyDto) => callHub<CompanyDto>('hub_save_company', { company })
