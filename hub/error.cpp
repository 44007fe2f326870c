/*
 * Builds the store's error values, turns SQLite failures into them and renders them as debug text.
 * A failure enters through map_sql_error, which picks a kind from the result codes, while other
 * errors come from the makers, which fill just the payload their kind uses. debug_text goes the
 * other way: it takes the kind's name, then looks the payload code up in the name table of that
 * kind. The tables are indexed by enum position, so a change to an enum in the header needs the
 * same change here.
 */
#include "hub/error.hpp"

#include <sqlite3.h>

#include <unicode/uchar.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "domain/kernel/unicode.hpp"

namespace hub {

namespace {

// Indexed by HubErrorKind, so the order must match the enum. The size is written out: a surplus
// name fails to compile, but a missing one compiles and leaves a null pointer at the end, which
// debug_text would hand to std::string.
constexpr std::array<const char*, 44> kKindNames = {
    "Sqlite",         "Conflict",        "Movement",         "Number",         "YearBackwards",   "Exhausted",
    "Overflow",       "Quantity",        "Empty",            "Corrupt",        "NoOriginal",      "Credit",
    "Partner",        "Total",           "Warehouse",        "DuplicateInvoice", "SupplierNumber", "Payments",
    "CustomerRequired", "MixedCurrency", "Pin",              "Name",           "OwnerFirst",      "NotAllowed",
    "ApproverLocked", "NoCashSession",   "SessionOpen",      "CashAmount",     "SessionCurrency", "Pricing",
    "Delivery",       "Cheque",          "Returnable",       "RefundOverPaid", "PeriodLocked",    "PeriodTransition",
    "Catalogue",      "Opening",         "Warehouses",       "Promotions",     "Variants",        "Expense",
    "Lots",           "DiskFull",
};

// The payload tables from here on follow their enums in the same way: Movement code 3 reads
// kMovement[3], giving Movement(SameWarehouse).
constexpr std::array<const char*, 5> kMovement = {"Zero", "Direction", "Reason", "SameWarehouse", "SameId"};
constexpr std::array<const char*, 6> kDocKind = {"Invoice", "Sale", "CreditNote", "Proforma", "DeliveryNote", "Order"};
// Starts at SchemeError::Version, which is code 6, so entry i names code i + 6; the six
// MissingPrefix codes before it are spelled through kDocKind.
constexpr std::array<const char*, 11> kScheme = {"Version", "Placeholder", "NoSequence", "YearlyWithoutYear",
                                                 "NoSite", "NoPrefix", "Adjacent", "SharedFiscalSeries",
                                                 "Width", "Prefix", "DuplicateKind"};
// Entry 0 is NumberError::kSequence, code 17.
constexpr std::array<const char*, 4> kNumberTail = {"Sequence", "SequenceWidth", "Site", "Year"};
constexpr std::array<const char*, 10> kCredit = {"NotCreditable", "Reason", "Empty", "UnknownLine", "DuplicateLine",
                                                 "Count", "Exceeds", "Original", "Credited", "Overflow"};
constexpr std::array<const char*, 5> kPartner = {"Id", "Name", "Identifier", "Terms", "Kind"};
constexpr std::array<const char*, 9> kDelivery = {"Sale", "Taken", "Field", "Transition", "Reason",
                                                  "Day", "Unknown", "Returned", "Driver"};
constexpr std::array<const char*, 5> kCheque = {"Unknown", "Transition", "Reason", "Day", "Note"};
constexpr std::array<const char*, 6> kReturnable = {"Name", "Unknown", "Qty", "Note", "Customer", "Level"};
constexpr std::array<const char*, 9> kCatalogue = {"Packaging", "Name",   "Vat",     "Barcode", "BarcodeLevel",
                                                   "BarcodeTaken", "Prices", "Unknown", "Locked"};
constexpr std::array<const char*, 10> kWarehouses = {"Name", "Unknown", "Same", "Lines", "Product",
                                                     "NotEnough", "Note", "Kind", "NotEmpty", "Changed"};
constexpr std::array<const char*, 5> kPromotions = {"Product", "Qty", "Days", "Overlap", "Free"};
constexpr std::array<const char*, 4> kVariants = {"Model", "Label", "Exists", "Count"};
constexpr std::array<const char*, 4> kExpense = {"Category", "Label", "Amount", "Method"};
constexpr std::array<const char*, 3> kLots = {"Movement", "Code", "Quantity"};

// N comes from the table passed in, so the bound follows the table's size. Code 7 against the five
// names of kMovement gives "Code7".
template <std::size_t N>
std::string name_at(const std::array<const char*, N>& names, std::uint32_t code) {
  // A code outside its list cannot be made through the makers; show it plainly.
  if (code < N) return names[code];
  return "Code" + std::to_string(code);
}

// Splits the single numbering code into its three ranges, whose bounds 6 and 17 are the sizes of
// the tables before them. Code 2 gives Format(MissingPrefix(CreditNote)), code 8 reads kScheme[2]
// and gives Format(NoSequence), and code 18 reads kNumberTail[1] and gives SequenceWidth.
std::string number_text(std::uint32_t code) {
  if (code < 6) return std::string("Format(MissingPrefix(") + kDocKind[code] + "))";
  if (code < 17) return std::string("Format(") + kScheme[code - 6] + ")";
  return name_at(kNumberTail, code - 17);
}

// Characters written raw inside the quoted text: every assigned character
// except controls, format and private-use characters, and separators other
// than the plain space.
bool printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// The message as a quoted text literal. Bytes that are not UTF-8 read as U+FFFD.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // The header has no increment because a character can take several bytes; the length read_at
  // reports moves i on.
  for (std::size_t i = 0; i < text.size();) {
    const kernel::unicode::Read r = kernel::unicode::read_at(text, i);
    i += r.length;
    const char32_t c = r.scalar;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (!printable(static_cast<UChar32>(c))) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      kernel::unicode::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

HubError::HubError(HubErrorKind kind) : kind_(kind) {}

HubError HubError::sqlite(std::string message) {
  HubError e;
  e.kind_ = HubErrorKind::Sqlite;
  e.message_ = std::move(message);
  return e;
}

// The held amounts travel in message_ beside the code. debug_text prints just
// Warehouses(NotEnough), so a caller that wants the amounts must read message().
HubError HubError::not_enough(std::string held) {
  HubError e = coded(HubErrorKind::Warehouses, static_cast<std::uint8_t>(WarehousesError::NotEnough));
  e.message_ = std::move(held);
  return e;
}

// Leaves the number, the time and the message at their defaults, so two errors made here with
// equal kind and code compare equal.
HubError HubError::coded(HubErrorKind kind, std::uint32_t code) {
  HubError e;
  e.kind_ = kind;
  e.code_ = code;
  return e;
}

// Copies n only for the kinds that carry it, so a stray number can't make equal errors differ:
// Reason with n = 7 equals Reason with n = 0.
HubError HubError::credit(CreditError c) {
  HubError e = coded(HubErrorKind::Credit, static_cast<std::uint32_t>(c.kind));
  switch (c.kind) {
    case CreditErrorKind::UnknownLine:
    case CreditErrorKind::DuplicateLine:
    case CreditErrorKind::Count:
    case CreditErrorKind::Exceeds:
      e.n_ = c.n;
      break;
    default:
      break;  // the other kinds carry no number
  }
  return e;
}

HubError HubError::approver_locked(std::int64_t until_ms) {
  HubError e;
  e.kind_ = HubErrorKind::ApproverLocked;
  e.until_ms_ = until_ms;
  return e;
}

const char* kind_name(HubErrorKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : "Unknown";
}

// code() narrows to one byte, which is why the Credit case reads its kind through credit_error()
// instead.
std::string debug_text(const HubError& error) {
  const std::string name = kind_name(error.kind());
  const std::uint32_t code = static_cast<std::uint32_t>(error.code());
  auto with = [&](const std::string& payload) { return name + "(" + payload + ")"; };
  switch (error.kind()) {
    case HubErrorKind::Sqlite: return with(quoted(error.message()));
    case HubErrorKind::ApproverLocked: return name + " { until_ms: " + std::to_string(error.until_ms()) + " }";
    case HubErrorKind::Movement: return with(name_at(kMovement, code));
    case HubErrorKind::Number: return with(number_text(code));
    case HubErrorKind::Credit: {
      const CreditError c = error.credit_error();
      // Built from the inside out: kind Count with n = 2 reads kCredit[5], becomes Count(2), and
      // with() wraps it as Credit(Count(2)).
      std::string text = name_at(kCredit, static_cast<std::uint32_t>(c.kind));
      switch (c.kind) {
        case CreditErrorKind::UnknownLine:
        case CreditErrorKind::DuplicateLine:
        case CreditErrorKind::Count:
        case CreditErrorKind::Exceeds:
          text += "(" + std::to_string(c.n) + ")";
          break;
        default:
          break;
      }
      return with(text);
    }
    case HubErrorKind::Partner: return with(name_at(kPartner, code));
    case HubErrorKind::Delivery: return with(name_at(kDelivery, code));
    case HubErrorKind::Cheque: return with(name_at(kCheque, code));
    case HubErrorKind::Returnable: return with(name_at(kReturnable, code));
    case HubErrorKind::Catalogue: return with(name_at(kCatalogue, code));
    case HubErrorKind::Warehouses: return with(name_at(kWarehouses, code));
    case HubErrorKind::Promotions: return with(name_at(kPromotions, code));
    case HubErrorKind::Variants: return with(name_at(kVariants, code));
    case HubErrorKind::Expense: return with(name_at(kExpense, code));
    case HubErrorKind::Lots: return with(name_at(kLots, code));
    // Kinds without a payload show their bare name, and so would a new kind with a payload until
    // it gets a case above.
    default: return name;
  }
}

HubError map_sql_error(const SqlFailure& failure) {
  constexpr int kPrimaryKey = 1555;  // SQLITE_CONSTRAINT_PRIMARYKEY
  constexpr int kUnique = 2067;      // SQLITE_CONSTRAINT_UNIQUE
  // Tests the extended code, since the primary one is the same for all constraint failures.
  // Others, such as a foreign key or NOT NULL violation, go on to the Sqlite result with their
  // message.
  if (failure.extended_code == kPrimaryKey || failure.extended_code == kUnique) return HubError::conflict();
  // Only an I/O error the system says is a full disk: any other (a failing
  // disk, a file gone) keeps SQLite's own words.
  const bool by_file_call = failure.code == SQLITE_IOERR || failure.code == SQLITE_CANTOPEN;
  // SQLITE_FULL is enough by itself; the system error counts only beside an I/O or open failure,
  // so an errno set with some other result code can't turn it into DiskFull.
  const bool no_room = failure.code == SQLITE_FULL ||
                       (by_file_call && (failure.system_errno == ENOSPC || failure.system_errno == EDQUOT));
  if (no_room) return HubError(HubErrorKind::DiskFull);
  return HubError::sqlite(failure.message);
}

std::ostream& operator<<(std::ostream& out, const HubError& error) { return out << debug_text(error); }

}  // namespace hub
