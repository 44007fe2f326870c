// The relay's reply records: every record and list reader over one body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/records.hpp"

// One body goes through twelve record readers, then six list readers whose element types are all
// among those twelve. The results are dropped, so a finding here is a crash, a sanitizer report or
// an escaped exception, not a wrong value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view over the fuzzer's own buffer, with no terminating NUL promised; it holds only for the
  // length of this call.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)relay::read_record_text<relay::EntryItemDto>(body);
  (void)relay::read_record_text<relay::Phone>(body);
  (void)relay::read_record_text<relay::AccountantInvite>(body);
  (void)relay::read_record_text<relay::Accountant>(body);
  (void)relay::read_record_text<relay::OrderLine>(body);
  (void)relay::read_record_text<relay::Order>(body);
  (void)relay::read_record_text<relay::PairingCode>(body);
  (void)relay::read_record_text<relay::Claimed>(body);
  (void)relay::read_record_text<relay::Collection>(body);
  (void)relay::read_record_text<relay::RetailerInvite>(body);
  (void)relay::read_record_text<relay::Retailer>(body);
  (void)relay::read_record_text<relay::Page>(body);
  (void)relay::read_list_text<relay::EntryItemDto>(body);
  (void)relay::read_list_text<relay::Accountant>(body);
  (void)relay::read_list_text<relay::Collection>(body);
  (void)relay::read_list_text<relay::Order>(body);
  (void)relay::read_list_text<relay::Phone>(body);
  (void)relay::read_list_text<relay::Retailer>(body);
  return 0;
}
