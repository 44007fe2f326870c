// The postings from this page after which the counter's catalogue is out of
// date: they move stock (a purchase, a transfer, a van's count, a return),
// change what is sold and at what price (a product, an import, variants, a
// promotion's free units, returnable containers, a shelf label's in-store
// code), or where the counter sells from. Posted elsewhere, such a change
// reaches the counter at its next reload or refused sale; stock moved
// elsewhere also with the answer of its own next sale of that product.
export const CHANGES_COUNTER: ReadonlySet<string> = new Set([
  'hub_post_purchase',
  'hub_submit_entry',
  'hub_transfer',
  'hub_count_van',
  'hub_return_sale',
  'hub_save_product',
  'hub_label',
  'hub_import_catalogue',
  'hub_create_variants',
  'hub_save_promotion',
  'hub_save_returnable',
  'hub_save_warehouse',
  'hub_set_counter_warehouse',
])
