// Which state a card may move to on the cheque and delivery boards.

export type ChequeStatus = 'in_hand' | 'deposited' | 'cleared' | 'bounced' | 'returned'
export type DeliveryStatus = 'planned' | 'on_the_way' | 'delivered' | 'failed' | 'cancelled'

export function chequeMoves(status: string): ChequeStatus[] {
  switch (status) {
    case 'in_hand':
      return ['deposited', 'returned']
    case 'deposited':
      return ['cleared', 'bounced']
    case 'bounced':
      return ['deposited', 'returned']
    default:
      return []
  }
}

// `manages`: the user is an owner or a manager.
export function deliveryMoves(status: string, manages: boolean): DeliveryStatus[] {
  if (status === 'on_the_way') return ['delivered', 'failed']
  if (status === 'planned') return manages ? ['on_the_way', 'cancelled'] : ['on_the_way']
  if (!manages) return []
  if (status === 'failed') return ['planned', 'cancelled']
  if (status === 'cancelled') return ['planned']
  return []
}

// Dropping a delivery on another driver's lane re-plans it.
export function canReplan(status: string, manages: boolean): boolean {
  return manages && (status === 'planned' || status === 'failed' || status === 'cancelled')
}
