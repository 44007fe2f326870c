// The company's own particulars, printed as the seller on its documents.
import { callHub } from './call'

export interface CompanyDto {
  name: string
  address: string
  phone: string
  nif: string
  nis: string
  rc: string
  ai: string
  footer: string
}

export const hubCompany = () => callHub<CompanyDto>('hub_company')
export const hubSaveCompany = (company: CompanyDto) => callHub<CompanyDto>('hub_save_company', { company })
