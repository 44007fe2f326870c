#pragma once
// Running sums the store keeps in memory over a table it only ever appends
// to, so that a read of a whole catalogue's stock costs the rows written
// since the last read, not the whole history. Nothing here is stored: a tally
// is rebuilt from the table whenever another connection changed the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub {

// Sums that cannot overflow on the way (128 bits).
__extension__ typedef __int128 Wide;

// What this connection did to the tallied tables since the tallies last
// looked, told by SQLite's pre-update hook (installed by install_tally_watch):
// a deletion of a movement moves `generation`, one of a document or a payment,
// and any change of a cheque debit, `account_generation`. Each other write
// leaves the lowest rowid it touched (inserted, or updated, before and after):
// a tally that summed that rowid starts over, one that has not reads the row
// as it is once committed. An update of a movement counts only when it
// changes its product, warehouse, quantity or rowid (most only get their
// cost); a posting marks its own new document as a correction, a row no
// tally has read yet.
struct TallyWatch {
  std::uint64_t generation = 0;
  std::uint64_t account_generation = 0;
  std::int64_t lowest_movement = kNone;
  std::int64_t lowest_movement_since_match = kNone;  // the same since the last read_beside
  std::int64_t lowest_document = kNone;
  std::int64_t lowest_payment = kNone;
  std::int64_t lowest_document_since_match = kNone;  // the same two since the last read_beside
  std::int64_t lowest_payment_since_match = kNone;
  // The columns of stock_movements a movement's sums read, by position in
  // the table (looked up as the watch is installed; -1: every update counts).
  int product_column = -1;
  int warehouse_column = -1;
  int qty_column = -1;
  static constexpr std::int64_t kNone = INT64_MAX;
};

class Store;

// The counts the books' triggers keep of the rows rewritten, removed or put
// in below the last by any program (store.cpp): equal counts at two looks say
// that what was committed between only appended rows.
struct TallyMarks {
  std::int64_t movements = 0;  // of stock_movements
  std::int64_t accounts = 0;   // of documents, payments and cheque_debits together
};

// Brings both tallies of the store up to its committed rows, so that the
// first reads after a start do not pay for reading the whole history. The
// caller holds what serialises every use of the store (the books lock).
void warm_tallies(Store& store);

// The same a step at a time: at most `rows` more rows of each table (at
// least 1); true when nothing is left. The caller may let the books go
// between steps, so that commands come through; a command that needs a
// tally meanwhile reads the rest itself.
bool warm_tallies(Store& store, std::size_t rows);

// Installs the pre-update hook and an authorizer on the store's connection.
// The authorizer only keeps SQLite from emptying documents, payments,
// cheque_debits or stock_movements in one sweep, which would bypass the
// hook.
void install_tally_watch(Connection& conn, TallyWatch& watch);

// The movements of one product in one warehouse, in rowid order (the order
// SQLite sums them in through the (product, warehouse) index).
struct MovementSum {
  Wide sum = 0;   // thousandths
  Wide high = 0;  // highest partial sum, from 0
  Wide low = 0;   // lowest partial sum, from 0
  Wide received = 0;  // the quantities above 0, summed
  bool integers = true;  // every quantity was stored as an integer
};

// stock_movements summed per product and warehouse. Rows are never deleted
// and their product, warehouse and quantity never change, so the tally only
// reads rows past the last rowid it has seen. It answers only outside a
// transaction (rows of an open one may still roll back); inside one, or
// while it is far behind, what it has summed is the head of each sum, the
// rest read from SQLite (OnHandReader).
class OnHandTally {
 public:
  explicit OnHandTally(TallyWatch& watch) : watch_(watch) {}

  using Cells = std::vector<std::pair<std::string, MovementSum>>;  // by warehouse text, ascending bytes

  // Brings the tally up to the committed rows. False when it cannot answer
  // now: inside a transaction, after a failed read, or when a row it cannot
  // key was seen; the caller then asks SQLite itself.
  bool refresh(Connection& conn);

  // Reads at most `rows` (at least 1) more of the committed rows; true when
  // nothing is left to read (the tally is up to them all, or cannot answer).
  // Between two calls the books may be let go: the next refresh reads the
  // rest, and what was read stays good as refresh keeps it.
  bool warm(Connection& conn, std::size_t rows);

  // Whether a refresh now would read more than `rows` rows: the tally was
  // left behind (the start's warming under way) or must start over. Once it
  // has been up to the books since built, what came since (an import,
  // another program's appended rows) is first read on by `rows`, so that
  // the readers that find it bring the tally up a bounded read each rather
  // than pay their products' rows past the sums from then on. False inside
  // a transaction, where the tally does not answer.
  bool behind(Connection& conn, std::size_t rows);

  // Whether what the tally has summed so far still holds, checked without
  // reading a row and inside a transaction too (the tally starts over when
  // it does not): then each cell is the sum of its movements up to
  // summed_to(), in rowid order. False after a failed read or once a row it
  // cannot key was seen.
  bool holds(Connection& conn);
  // The highest rowid summed; 0 when nothing is.
  std::int64_t summed_to() const { return last_rowid_; }

  // Whether the tally may read and answer now: outside a transaction, or on
  // a connection that never writes.
  bool answers(Connection& conn) const;
  // For a connection that never writes (open_reader): the tally reads and
  // answers inside its read transactions too, whose rows are all committed.
  void answer_inside_transactions() { inside_ = true; }
  // Takes the sums of `books`' tally, held on another connection to the
  // same file, for this connection's reads at `data_version` (this
  // connection's): the caller has matched the two connections' states.
  void take_sums(const OnHandTally& books, std::int64_t data_version);
  // Takes back the sums a reader matched to these books (read_beside) has
  // brought further, when no other connection has committed since the match
  // and this one has written nothing to the rows they hold; false (nothing
  // taken) otherwise. `reader` is left empty.
  bool take_back(OnHandTally& reader, Connection& conn);
  // Notes that a reader was matched to these books at `data_version` (this
  // connection's), for take_back.
  void matched(std::int64_t data_version);
  // Lets every sum go; the next read starts over.
  void forget() { clear(); }

  // The cells of a product; null when it never moved.
  const Cells* cells(std::string_view product) const;

  // Calls `visit(product, cells)` for every product that moved, in no order.
  template <class F>
  void for_each(F&& visit) const {
    for (const auto& [product, cells] : *cells_) {
      if (changed_.empty() || changed_.find(product) == changed_.end()) visit(product, cells);
    }
    for (const auto& [product, cells] : changed_) visit(product, cells);
  }

 private:
  void clear();
  // Starts the tally over when what it summed no longer holds; false when
  // the file's version cannot be read.
  bool check(Connection& conn);
  // Reads at most `rows` more rows (0: all); false when it cannot.
  bool read(Connection& conn, std::size_t rows);

  TallyWatch& watch_;
  std::uint64_t generation_ = 0;  // watch_.generation when built
  bool built_ = false;
  bool odd_ = false;              // a row without text product or warehouse was seen
  std::int64_t data_version_ = 0; // PRAGMA data_version when built, or last seen to move
  std::optional<TallyMarks> marks_;  // the books' marks then; none when they keep none
  std::int64_t last_rowid_ = 0;   // highest rowid summed
  bool caught_up_ = false;        // the last read reached the last committed row
  bool reached_ = false;          // a read reached the last committed row since the tally was built
  bool inside_ = false;           // answers inside transactions (a connection that never writes)
  std::int64_t matched_version_ = -1;   // PRAGMA data_version at the last read_beside; -1: none
  std::uint64_t matched_generation_ = 0;  // watch_.generation then
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Map = std::unordered_map<std::string, Cells, TextHash, std::equal_to<>>;  // by product text
  // The sums, shared with a reader's tally while it reads beside the books
  // (read_beside: handed over whole, never copied); while shared, neither
  // side changes them, and the products each side sums further go to its
  // own `changed_`, which hides them. Folded back once no longer shared.
  std::shared_ptr<Map> cells_ = std::make_shared<Map>();
  Map changed_;
  // The product's cells to add to.
  Cells& cells_to_change(std::string_view product);
  // Puts `changed_` back into the sums once they are no longer shared.
  void fold();
};

// A customer's sales: the rowids of its sale documents, and its payments of
// method on_account on them, as the statement and the currency check read
// them.
struct AccountSum {
  Wide debit = 0;                   // minor units of the payments on account
  Wide magnitude = 0;               // sum of their absolute values
  std::vector<std::string> currencies;  // of those payments, distinct, as met
  std::vector<Wide> debits;         // their amounts summed per currency, same order
  std::vector<std::int64_t> sales;      // rowids of the customer's sale documents, ascending
  bool plain = true;                    // every payment reads as the statement reads it
};

// A customer's cheque debits (cheques that came back unpaid, less those
// cleared after) as the sales list's positions read them.
struct ChequeDebits {
  std::int64_t sales = 0;     // net of the keys "sale:<id>:..." of the customer's sales, whoever they name
  bool negative = false;      // one sale's such net is below zero
  std::int64_t receipts = 0;  // net of the customer's own whose key starts "receipt:" in any case
  // The net on one of the customer's sales, by its id; 0 without debits.
  // Reads the tally's own table: valid until the tally is next asked.
  std::int64_t net_of(const std::string& sale) const {
    if (nets == nullptr) return 0;
    const auto found = nets->find(sale);
    return found == nets->end() ? 0 : static_cast<std::int64_t>(found->second);
  }
  const std::unordered_map<std::string, Wide>* nets = nullptr;
};

// Sales per customer, and the currencies of the books' sales, credit notes
// and payments; and the cheque debits per customer, which are appended and
// never changed or deleted either. Documents and payments are never deleted and the columns
// read here never change, so the tally reads only rows past the last rowid
// it has seen of each table.
// A cash session's payments by method, minor units, as its Z report sums them.
struct SessionPayments {
  std::int64_t cash = 0;
  std::int64_t cheques = 0;    // traites are stored as cheques
  std::int64_t transfers = 0;  // transfer and card
  std::int64_t on_account = 0;
};

// The rowids as a JSON array text, for "rowid IN (SELECT value FROM json_each(?))".
std::string rowid_list(const std::vector<std::int64_t>& rowids);

class AccountTally {
 public:
  explicit AccountTally(TallyWatch& watch) : watch_(watch) {}

  // The customer's sums over every row the connection sees now, inside a
  // transaction too (rows past the committed tally are read for this one
  // customer and not kept, as they are while the tally is far behind the
  // books); none when the tally cannot answer. The currencies come in no
  // set order.
  std::optional<AccountSum> of(Connection& conn, std::string_view customer) { return read(conn, customer, true); }
  // The same without the rowids of the customer's sales (`sales` left
  // empty), for the callers that only sum: nothing is copied or read that
  // grows with the customer's history.
  std::optional<AccountSum> sums_of(Connection& conn, std::string_view customer) {
    return read(conn, customer, false);
  }

  // The customer's cheque debits over every committed row; none inside a
  // transaction, while the tally is far behind the books, when one of the customer's reads otherwise than as a text
  // key and a whole amount, or when any debit names a sale by a key that is
  // not "sale:<an id's text>:..." or a sale not recorded (the caller then
  // reads the whole position).
  std::optional<ChequeDebits> cheque_debits(Connection& conn, std::string_view customer);

  // Every currency of sale and credit-note documents and of payments, in
  // byte order; none when the tally cannot answer (inside a transaction, a
  // currency that is not text).
  std::optional<std::vector<std::string>> books_currencies(Connection& conn);

  // What the customer's sales put on the account, day by day in ascending
  // order: their payments on account and the net of their cheques that came
  // back, as the customer's position charges them; none when the tally
  // cannot answer it whole (inside a transaction, far behind the books, a
  // sale charged without a day, a payment or a debit read otherwise than as
  // the position reads it, a negative payment on account or sale's net).
  std::optional<std::vector<std::pair<std::int32_t, Wide>>> charges_by_day(Connection& conn,
                                                                           std::string_view customer);

  // The payments of the cash session `session` over every committed row;
  // none inside a transaction, while far behind the books, when one of them
  // reads otherwise than as the Z report reads it (a method it does not
  // know) or when a sum leaves 64 bits along the way: the caller sums them.
  std::optional<SessionPayments> session_payments(Connection& conn, std::string_view session);

  // Calls `visit(customer, sum)` for every customer with sales, in no order;
  // false (nothing visited) when the tally cannot answer: inside a
  // transaction, or a sale on account whose customer is neither NULL nor text.
  template <class F>
  bool each(Connection& conn, F&& visit) {
    if (!outside_transaction(conn) || !refresh(conn) || odd_customer_) return false;
    for (const auto& [customer, sum] : sums_) visit(customer, sum);
    return true;
  }

  // Reads at most `rows` (at least 1) more rowids of each table outside a
  // transaction; true when nothing is left to read, as OnHandTally::warm.
  bool warm(Connection& conn, std::size_t rows);

  // As OnHandTally's: a reader's tally reads inside its read transactions;
  // the books note the match and take back what a matched reader read.
  void answer_inside_transactions() { inside_ = true; }
  void matched(std::int64_t data_version);
  bool take_back(AccountTally& reader, Connection& conn);
  void forget() { clear(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // A customer's debits as read so far.
  // Amounts by day, ascending; `undated` once one came without a day.
  struct ByDay {
    std::vector<std::pair<std::int32_t, Wide>> days;
    bool undated = false;
    void add(const Statement& row, int column, Wide amount);
  };
  struct DebitSum {
    std::unordered_map<std::string, Wide> nets;  // by the id of a sale of the customer's, once it has a debit
    ByDay by_day;                  // the debits on its sales, by the sale's day
    Wide sales = 0;                // the nets summed
    std::size_t negative = 0;      // nets below zero
    Wide receipts = 0;
    Wide magnitude = 0;  // sum of the amounts' absolute values: no partial sum beyond it
    bool plain = true;   // every debit read as the queries read it
  };
  // Starts the tally over when what it summed no longer holds; false when
  // the file's version cannot be read.
  bool check(Connection& conn);
  // Whether the documents or the payments run more than kFarBehind rows past
  // the tally; once it has been up to the books since built, after reading
  // on by kFarBehind, as OnHandTally::behind does. None when their tops
  // cannot be read or the read fails.
  std::optional<bool> far_behind(Connection& conn);
  static constexpr std::int64_t kFarBehind = 4096;
  // Reads at most `rows` rowids further of each table (0: up to their tops).
  bool refresh(Connection& conn, std::size_t rows = 0);
  std::optional<AccountSum> read(Connection& conn, std::string_view customer, bool with_sales);
  // Adds the current cheque_debits row (cheque, customer, amount); false when
  // the look-up of its sale fails.
  bool add_debit(Statement& sale_of, const Statement& row);
  void clear();
  static bool outside_transaction(Connection& conn);
  // Whether the tally may read now: outside a transaction, or on a
  // connection that never writes.
  bool answers(Connection& conn) const { return inside_ || outside_transaction(conn); }

  TallyWatch& watch_;
  std::uint64_t generation_ = 0;     // watch_.account_generation when built
  bool built_ = false;
  bool odd_currency_ = false;        // a sale, credit note or payment currency that is not text
  bool odd_customer_ = false;        // a sale on account whose customer is neither NULL nor text
  std::int64_t data_version_ = 0;
  std::int64_t last_payment_ = 0;    // highest payments rowid read
  std::int64_t last_document_ = 0;   // highest documents rowid read
  std::int64_t last_debit_ = 0;      // highest cheque_debits rowid read
  bool caught_up_ = false;           // the last refresh read up to every table's top
  bool reached_ = false;             // a refresh read up to them since the tally was built
  bool odd_debits_ = false;          // a debit no customer's figures can be told from
  std::optional<TallyMarks> marks_;  // the books' marks when data_version_ was taken; none when they keep none
  bool inside_ = false;              // reads inside transactions (a connection that never writes)
  std::int64_t matched_version_ = -1;     // PRAGMA data_version at the last read_beside; -1: none
  std::uint64_t matched_generation_ = 0;  // watch_.account_generation then
  std::unordered_map<std::string, AccountSum, TextHash, std::equal_to<>> sums_;  // by customer text
  std::vector<std::string> currencies_;  // sorted, distinct
  std::unordered_map<std::string, DebitSum, TextHash, std::equal_to<>> debits_;  // by customer text
  std::unordered_map<std::string, ByDay, TextHash, std::equal_to<>> paid_by_day_;  // payments on account, by customer
  // A cash session's payments, each method's sum with its highest and lowest
  // partial sums from 0, in rowid order.
  struct SessionSum {
    std::array<MovementSum, 4> by_method;  // cash, cheques, transfers, on account
    std::uint64_t rows = 0;                // payment rows: no fewer than their documents
    bool plain = true;                     // every row read as the Z report reads it
  };
  std::unordered_map<std::string, SessionSum, TextHash, std::equal_to<>> sessions_;  // by session text
};

// Begins a read transaction on `reader` (open_reader, the same books) at the
// state `books`' own connection sees now, and hands it the books' on-hand
// sums as they stand, so that the reads on `reader` answer as they would on
// `books`, without holding them: a list reads its rows there, and the stock
// past the sums, on its own. The caller holds what serialises `books` (the
// books lock), outside a transaction, only for this call, and `reader` for
// as long as the transaction lasts. None when the two states cannot be
// matched (another process committing in between, twice over): the caller
// then reads on `books`.
HubResult<ReadTransaction> read_beside(Store& books, Store& reader);

// The start's warming of the books' running sums on `reader` (open_reader),
// one tally at a time, each inside a transaction of its own matched to the
// books (read_beside, the books held only for it), so that a list read
// apart between the two finds the stock handed back: the reader's sums are
// brought up without holding the books, `rows` at a time until `stop` says
// so, then handed back to the books' own tally (take_back, the books held
// again). `hold(f)` runs f with the books held. False when it was not handed
// back; the tally is then left to be brought up as it is.
template <class Tally, class Hold, class Stop>
bool warm_apart(Store& books, Store& reader, Tally& (Store::*tally)(), std::size_t rows, Hold&& hold, Stop&& stop) {
  std::optional<ReadTransaction> tx;
  hold([&] {
    if (auto begun = read_beside(books, reader)) tx.emplace(std::move(*begun));
  });
  if (!tx) return false;
  Tally& sums = (reader.*tally)();
  bool taken = false;
  bool done = false;
  while (!done && !stop()) done = sums.warm(reader.connection(), rows);
  if (done && tx->commit().has_value() && !stop()) {
    hold([&] { taken = (books.*tally)().take_back(sums, books.connection()); });
  }
  sums.forget();
  return taken;
}

}  // namespace hub
