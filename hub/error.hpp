#pragma once
// HubError: the one failure value of the books store. Every store operation
// returns its result or a HubError; none returns a bare text or throws.
//
// The variant order, the payload codes and the debug text are an interface:
// the command layer indexes word tables by the codes and shows the debug text.

#include <cstdint>
#include <ostream>
#include <string>

#include <tl/expected.hpp>

#include "hub/sqlite.hpp"

namespace hub {

// Payload codes. Each is stored in one byte; its code is its position from 0.

enum class MovementError : std::uint8_t { Zero, Direction, Reason, SameWarehouse, SameId };

enum class DocKind : std::uint8_t { Invoice, Sale, CreditNote, Proforma, DeliveryNote, Order };

// The numbering-scheme check's faults; codes 0 to 5 are MissingPrefix of the
// DocKind with that code, 6 to 16 the rest in this order.
enum class SchemeError : std::uint8_t {
  MissingPrefixInvoice,
  MissingPrefixSale,
  MissingPrefixCreditNote,
  MissingPrefixProforma,
  MissingPrefixDeliveryNote,
  MissingPrefixOrder,
  Version,
  Placeholder,
  NoSequence,
  YearlyWithoutYear,
  NoSite,
  NoPrefix,
  Adjacent,
  SharedFiscalSeries,
  Width,
  Prefix,
  DuplicateKind,
};

// Numbering failure, one byte: 0 to 16 are Format of the SchemeError with that
// code; 17 Sequence, 18 SequenceWidth, 19 Site, 20 Year.
struct NumberError {
  std::uint8_t code = 0;

  static constexpr std::uint8_t kSequence = 17;
  static constexpr std::uint8_t kSequenceWidth = 18;
  static constexpr std::uint8_t kSite = 19;
  static constexpr std::uint8_t kYear = 20;

  static NumberError format(SchemeError e) { return {static_cast<std::uint8_t>(e)}; }
  bool operator==(const NumberError&) const = default;
};

enum class CreditErrorKind : std::uint32_t {
  NotCreditable,
  Reason,
  Empty,
  UnknownLine,    // carries n
  DuplicateLine,  // carries n
  Count,          // carries n
  Exceeds,        // carries n
  Original,
  Credited,
  Overflow,
};

struct CreditError {
  CreditErrorKind kind = CreditErrorKind::NotCreditable;
  std::uint32_t n = 0;  // the number the credit-note check reports; only for the four numbered kinds
  bool operator==(const CreditError&) const = default;
};

enum class PartnerError : std::uint8_t { Id, Name, Identifier, Terms, Kind };
enum class DeliveryError : std::uint8_t { Sale, Taken, Field, Transition, Reason, Day, Unknown, Returned, Driver };
enum class ChequeError : std::uint8_t { Unknown, Transition, Reason, Day, Note };
enum class ReturnableError : std::uint8_t { Name, Unknown, Qty, Note, Customer, Level };
// Locked: an import would change the decimal flag or the packaging of a
// stored product, which its form never changes.
enum class CatalogueError : std::uint8_t {
  Packaging, Name, Vat, Barcode, BarcodeLevel, BarcodeTaken, Prices, Unknown, Locked
};
enum class WarehousesError : std::uint8_t {
  Name, Unknown, Same, Lines, Product, NotEnough, Note, Kind, NotEmpty, Changed
};
enum class PromotionsError : std::uint8_t { Product, Qty, Days, Overlap, Free };
enum class VariantsError : std::uint8_t { Model, Label, Exists, Count };
enum class ExpenseError : std::uint8_t { Category, Label, Amount, Method };
enum class LotsError : std::uint8_t { Movement, Code, Quantity };

// The variants of HubError, in declaration order.
enum class HubErrorKind : std::uint8_t {
  Sqlite,            // text: any database failure except a key conflict; also the refusals at opening
  Conflict,          // a primary-key or unique violation; a command id met again with other content
  Movement,          // MovementError
  Number,            // NumberError
  YearBackwards,
  Exhausted,
  Overflow,
  Quantity,
  Empty,
  Corrupt,
  NoOriginal,
  Credit,            // CreditError
  Partner,           // PartnerError
  Total,
  Warehouse,
  DuplicateInvoice,
  SupplierNumber,
  Payments,
  CustomerRequired,
  MixedCurrency,
  Pin,
  Name,
  OwnerFirst,
  NotAllowed,
  ApproverLocked,    // until_ms
  NoCashSession,
  SessionOpen,
  CashAmount,
  SessionCurrency,
  Pricing,
  Delivery,          // DeliveryError
  Cheque,            // ChequeError
  Returnable,        // ReturnableError
  RefundOverPaid,
  PeriodLocked,
  PeriodTransition,
  Catalogue,         // CatalogueError
  Opening,
  Warehouses,        // WarehousesError
  Promotions,        // PromotionsError
  Variants,          // VariantsError
  Expense,           // ExpenseError
  Lots,              // LotsError
  DiskFull,          // no room left for a write on the disk that holds the file
};

// A plain value: returned, moved and compared, never thrown. Build one with
// the named makers; read the payload that belongs to its kind.
class HubError {
 public:
  // A variant by kind alone; a kind with a payload gets code 0, time 0 or an
  // empty message (use the makers below for those).
  explicit HubError(HubErrorKind kind);

  static HubError sqlite(std::string message);
  static HubError conflict() { return HubError(HubErrorKind::Conflict); }
  static HubError movement(MovementError e) { return coded(HubErrorKind::Movement, static_cast<std::uint8_t>(e)); }
  static HubError number(NumberError e) { return coded(HubErrorKind::Number, e.code); }
  static HubError credit(CreditError e);
  static HubError partner(PartnerError e) { return coded(HubErrorKind::Partner, static_cast<std::uint8_t>(e)); }
  static HubError approver_locked(std::int64_t until_ms);
  static HubError delivery(DeliveryError e) { return coded(HubErrorKind::Delivery, static_cast<std::uint8_t>(e)); }
  static HubError cheque(ChequeError e) { return coded(HubErrorKind::Cheque, static_cast<std::uint8_t>(e)); }
  static HubError returnable(ReturnableError e) { return coded(HubErrorKind::Returnable, static_cast<std::uint8_t>(e)); }
  static HubError catalogue(CatalogueError e) { return coded(HubErrorKind::Catalogue, static_cast<std::uint8_t>(e)); }
  static HubError warehouses(WarehousesError e) { return coded(HubErrorKind::Warehouses, static_cast<std::uint8_t>(e)); }
  // Warehouses(NotEnough) of a sale, with what the books hold of each
  // product it takes more of: "<product id>=<on hand>" joined by ";".
  static HubError not_enough(std::string held);
  static HubError promotions(PromotionsError e) { return coded(HubErrorKind::Promotions, static_cast<std::uint8_t>(e)); }
  static HubError variants(VariantsError e) { return coded(HubErrorKind::Variants, static_cast<std::uint8_t>(e)); }
  static HubError expense(ExpenseError e) { return coded(HubErrorKind::Expense, static_cast<std::uint8_t>(e)); }
  static HubError lots(LotsError e) { return coded(HubErrorKind::Lots, static_cast<std::uint8_t>(e)); }

  HubErrorKind kind() const { return kind_; }
  bool is(HubErrorKind k) const { return kind_ == k; }

  // Payload readers; each is meaningful only for its own kind.
  const std::string& message() const { return message_; }  // Sqlite; a sale's Warehouses(NotEnough)
  std::int64_t until_ms() const { return until_ms_; }       // ApproverLocked
  // The one-byte payload code of a coded variant (its enumeration's position),
  // for every coded kind except Credit.
  std::uint8_t code() const { return static_cast<std::uint8_t>(code_); }
  CreditError credit_error() const { return CreditError{static_cast<CreditErrorKind>(code_), n_}; }  // Credit

  bool operator==(const HubError&) const = default;

 private:
  HubError() = default;
  static HubError coded(HubErrorKind kind, std::uint32_t code);

  HubErrorKind kind_ = HubErrorKind::Sqlite;
  std::uint32_t code_ = 0;     // payload code of a coded variant
  std::uint32_t n_ = 0;        // CreditError's number
  std::int64_t until_ms_ = 0;  // ApproverLocked: Unix milliseconds
  std::string message_;        // Sqlite: the failure's message; not_enough: what the books hold
};

// The variant's name exactly as written in the debug text ("Conflict").
const char* kind_name(HubErrorKind kind);

// The debug text: Conflict, Movement(Zero), Credit(Exceeds(3)),
// Number(Format(MissingPrefix(CreditNote))), ApproverLocked { until_ms: 5 },
// Sqlite("message with \"quotes\"").
std::string debug_text(const HubError& error);

// Primary-key (1555) and unique (2067) violations become Conflict; a write
// that found no room on the disk (SQLite's "full", or an I/O error whose
// system error says the disk or the quota is full) becomes DiskFull; every
// other failure becomes Sqlite with the failure's message text.
HubError map_sql_error(const SqlFailure& failure);

template <typename T>
using HubResult = tl::expected<T, HubError>;

// For test and log output.
std::ostream& operator<<(std::ostream& out, const HubError& error);

}  // namespace hub
