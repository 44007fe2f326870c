// Staff members, PIN hashing and the login lockout, on a fake clock.
#include <gtest/gtest.h>

#include <string>

#include "hub/staff.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub::staff {
namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000;  // the fake clock's start, Unix ms
constexpr std::int64_t kMinute = 60'000;

// The two decimal digits of n fill the end of the UUID's last group, so n must be 0 to 99: 7 ends
// in 07 and 16 in 16.
StaffId sid(int n) {
  std::string text = "0190f5c2-7b1e-7a3c-8d4e-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n);
  return *StaffId::parse(text);
}

// Sixteen consecutive byte values from the seed, wrapping past 255, so members with different
// seeds get different salts.
std::array<std::uint8_t, 16> salt_of(std::uint8_t seed) {
  std::array<std::uint8_t, 16> salt{};
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(seed + i);
  return salt;
}

// "ok" or the error's debug text: expected<void> has no usable ==.
std::string outcome(const HubResult<void>& r) { return r ? "ok" : debug_text(r.error()); }

std::string hex(const Hash& h) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : h) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(PinHash, KnownAnswer) {
  // Argon2id v0x13, m=19456 KiB, t=2, p=1, 32 bytes; expected values computed
  // with the reference implementation's command-line tool.
  const std::string salt_a = "0123456789abcdef";
  const std::string salt_b = "saltsaltsaltsalt";
  // The span covers the string's 16 characters without the terminating zero, which is exactly the
  // salt length hash_pin takes.
  auto a = hash_pin("1234", std::span(reinterpret_cast<const std::uint8_t*>(salt_a.data()), salt_a.size()));
  auto b = hash_pin("00000000", std::span(reinterpret_cast<const std::uint8_t*>(salt_b.data()), salt_b.size()));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(hex(*a), "04b4192ae9efb1712fd2b7e8bd67909763a235a7c45a3982b2f6cd59b6ae2f3d");
  EXPECT_EQ(hex(*b), "3fe209f472177786d1eac2047d6e6f1fc9cb64a851b1979f8838013bcee99ee4");

  // One byte under and one over: a salt of the wrong length is refused, not padded or cut.
  const std::uint8_t short_salt[15] = {};
  const std::uint8_t long_salt[17] = {};
  EXPECT_EQ(hash_pin("1234", short_salt).error(), HubError(HubErrorKind::Corrupt));
  EXPECT_EQ(hash_pin("1234", long_salt).error(), HubError(HubErrorKind::Corrupt));
}

class StaffTest : public testing::FreshBooks {
 protected:
  // Uses n for both the id and the salt seed, so a member can be named by its number throughout a
  // test.
  HubResult<void> add(int n, std::string_view name, Role role, std::string_view pin,
                      std::optional<Approver> approver = std::nullopt) {
    return create(*store, sid(n), name, role, pin, salt_of(static_cast<std::uint8_t>(n)), approver);
  }
  // Reads the three lockout columns straight from the row, as failures/locks/locked_until_ms, so
  // the tests see the stored state and not just what login answers.
  std::string counters(int n) {
    const std::string where = " FROM staff WHERE id = '" + sid(n).to_string() + "'";
    return std::to_string(testing::int_of(conn(), "SELECT failures" + where)) + "/" +
           std::to_string(testing::int_of(conn(), "SELECT locks" + where)) + "/" +
           std::to_string(testing::int_of(conn(), "SELECT locked_until_ms" + where));
  }
};

TEST_F(StaffTest, WhoMayAddWhom) {
  // With no members yet, any role but owner is refused; the owner added next needs no approver.
  EXPECT_EQ(outcome(add(1, "Amel", Role::manager, "1234")), "OwnerFirst");
  ASSERT_TRUE(add(1, "Amel", Role::owner, "1234"));
  ASSERT_TRUE(add(2, "Karim", Role::manager, "5678", Approver{sid(1), "1234", kT0}));
  ASSERT_TRUE(add(3, "Sofia", Role::cashier, "0000", Approver{sid(1), "1234", kT0}));

  const std::string not_allowed = "NotAllowed";
  struct Case {
    const char* label;
    Role role;
    std::optional<Approver> approver;
    std::string want;
  };
  // Only the last case may succeed. An owner may add any role, as the calls around this table
  // show, while a manager may add a cashier but no manager or owner.
  const Case cases[] = {
      {"no approver", Role::cashier, std::nullopt, not_allowed},
      {"manager adds a manager", Role::manager, Approver{sid(2), "5678", kT0}, not_allowed},
      {"manager adds an owner", Role::owner, Approver{sid(2), "5678", kT0}, not_allowed},
      {"cashier adds a cashier", Role::cashier, Approver{sid(3), "0000", kT0}, not_allowed},
      {"unknown approver", Role::cashier, Approver{sid(77), "1234", kT0}, not_allowed},
      {"approver with a wrong PIN", Role::cashier, Approver{sid(1), "9999", kT0}, not_allowed},
      {"manager adds a cashier", Role::cashier, Approver{sid(2), "5678", kT0}, "ok"},
  };
  // The number goes up even after a refusal, so no case can fail on an id already tried; the
  // seventh and only successful one gets 16.
  int next = 10;
  for (const auto& c : cases) EXPECT_EQ(outcome(add(next++, "New member", c.role, "4321", c.approver)), c.want) << c.label;
  EXPECT_EQ(counters(1), "1/0/0");  // the wrong approver PIN counted against the owner
  ASSERT_TRUE(add(30, "Second owner", Role::owner, "4321", Approver{sid(1), "1234", kT0}));
  // The approver's right PIN clears the failure that the wrong one left.
  EXPECT_EQ(counters(1), "0/0/0");
  EXPECT_EQ(outcome(add(30, "Same id", Role::cashier, "4321", Approver{sid(1), "1234", kT0})), "Conflict");

  auto members = list(*store);
  ASSERT_TRUE(members) << members.error();
  // The three members from the start, the cashier from the table and the second owner: refused
  // additions leave no row. The list is in the order they were added, which puts number 16 at
  // index 3.
  ASSERT_EQ(members->size(), 5u);
  EXPECT_EQ(members->front().name, "Amel");
  EXPECT_EQ(members->front().role, Role::owner);
  EXPECT_EQ((*members)[3].id, sid(16));
  EXPECT_EQ((*members)[3].role, Role::cashier);
}

TEST_F(StaffTest, NamesAndPinsAreCheckedFirst) {
  const std::string eighty(80, 'a');
  struct Case {
    const char* label;
    std::string name, pin, want;
  };
  const std::string name = "Name";
  const std::string pin = "Pin";
  const Case cases[] = {
      {"only spaces", " \t\u00a0 ", "1234", name},
      {"81 characters", eighty + "b", "1234", name},
      {"81 characters with spaces trimmed away", "  " + eighty + "\u00e9  ", "1234", name},
      {"not UTF-8", "Am\xffl", "1234", name},
      {"name before PIN", "", "12", name},
      {"3 digits", "Amel", "123", pin},
      {"9 digits", "Amel", "123456789", pin},
      {"a letter", "Amel", "12a4", pin},
      {"Arabic-Indic digits", "Amel", "\u0661\u0662\u0663\u0664", pin},
      {"the first member must be an owner, after name and PIN", "Amel", "1234", "OwnerFirst"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(create(*store, sid(1), c.name, Role::cashier, c.pin, salt_of(1), std::nullopt)), c.want) << c.label;

  // The ends are trimmed and the inner run, ideographic space included, becomes one plain space.
  // This PIN and the next have the longest and shortest lengths accepted, 8 and 4 digits.
  ASSERT_TRUE(create(*store, sid(1), "  Amel \u3000  Benali\t", Role::owner, "00000000", salt_of(1), std::nullopt));
  ASSERT_TRUE(add(2, eighty, Role::cashier, "0000", Approver{sid(1), "00000000", kT0}));
  EXPECT_EQ(testing::text_of(conn(), "SELECT name FROM staff ORDER BY rowid LIMIT 1"), "Amel Benali");
  // The lengths are joined as text and read as one number: 16 bytes of salt and 32 of hash give
  // 1632.
  EXPECT_EQ(testing::int_of(conn(), "SELECT length(salt) || length(hash) FROM staff LIMIT 1"), 1632);
}

TEST_F(StaffTest, LockoutScript) {
  ASSERT_TRUE(add(1, "Amel", Role::owner, "2468"));
  using E = LoginError;
  auto at = [&](std::string_view pin, std::int64_t now) { return login(*store, sid(1), pin, now); };

  // One real wrong PIN, then wrong shapes, which count but cost no hash.
  struct Step {
    const char* label;
    std::string pin;
    std::int64_t now;
    tl::expected<Role, E> want;
    std::string counters;  // failures/locks/locked_until_ms after the step
  };
  const std::int64_t lock1 = kT0 + 5 * kMinute;
  const std::int64_t lock2 = lock1 + 10 * kMinute;
  // The fifth failure sets failures back to 0 and adds a lock. During a lock even the right PIN
  // gets the same end time and changes no counter, and an earlier clock does not lengthen it. At
  // the end time itself attempts count again, but locks is kept, so the next lock is twice as
  // long. The right PIN then clears all three columns.
  const Step steps[] = {
      {"wrong PIN", "1357", kT0, tl::unexpected(E::wrong_pin(4)), "1/0/0"},
      {"wrong shape", "12", kT0, tl::unexpected(E::wrong_pin(3)), "2/0/0"},
      {"letters", "abcd", kT0, tl::unexpected(E::wrong_pin(2)), "3/0/0"},
      {"empty", "", kT0, tl::unexpected(E::wrong_pin(1)), "4/0/0"},
      {"fifth locks for 5 minutes", "0000", kT0, tl::unexpected(E::locked(lock1)), "0/1/" + std::to_string(lock1)},
      {"right PIN during the lock", "2468", kT0 + kMinute, tl::unexpected(E::locked(lock1)),
       "0/1/" + std::to_string(lock1)},
      {"clock set back an hour", "2468", kT0 - 60 * kMinute, tl::unexpected(E::locked(lock1)),
       "0/1/" + std::to_string(lock1)},
      {"after the lock", "x", lock1, tl::unexpected(E::wrong_pin(4)), "1/1/" + std::to_string(lock1)},
      {"", "x", lock1, tl::unexpected(E::wrong_pin(3)), "2/1/" + std::to_string(lock1)},
      {"", "x", lock1, tl::unexpected(E::wrong_pin(2)), "3/1/" + std::to_string(lock1)},
      {"", "x", lock1, tl::unexpected(E::wrong_pin(1)), "4/1/" + std::to_string(lock1)},
      {"second lock lasts 10 minutes", "x", lock1, tl::unexpected(E::locked(lock2)), "0/2/" + std::to_string(lock2)},
      {"right PIN after it", "2468", lock2, Role::owner, "0/0/0"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(at(s.pin, s.now), s.want) << s.label << " at +" << (s.now - kT0);
    EXPECT_EQ(counters(1), s.counters) << s.label;
  }

  // Lock after lock: 5, 10, 20 ... 640 minutes, then 1280 for the ninth and every later one.
  std::int64_t now = lock2;
  // Starts from cleared counters. Each round makes four failures, with 4, 3, 2 and 1 tries left,
  // and a fifth that locks.
  for (int lock = 0; lock < 11; ++lock) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(at("x", now), tl::unexpected(E::wrong_pin(static_cast<std::uint8_t>(4 - i))));
    // The shift doubles the length and stops at 8: lock 0 gives 5 minutes, lock 3 gives 40, and
    // lock 8 onwards 5 * 256 = 1280.
    const std::int64_t length = 5 * kMinute * (std::int64_t{1} << std::min(lock, 8));
    ASSERT_EQ(at("x", now), tl::unexpected(E::locked(now + length))) << "lock " << lock;
    // Moves straight to the end of the lock, the first moment at which a wrong PIN is counted
    // again.
    now += length;
  }
  EXPECT_EQ(at("2468", now), Role::owner);
  for (int i = 0; i < 5; ++i) (void)at("x", now);
  EXPECT_EQ(counters(1), "0/1/" + std::to_string(now + 5 * kMinute));  // one right PIN restarts at 5 minutes
}

TEST_F(StaffTest, UnknownMembersAndUnreadableRows) {
  EXPECT_EQ(login(*store, sid(9), "1234", kT0), tl::unexpected(LoginError::unknown_staff()));
  // The login moved the hub clock although the member is unknown, and it added no staff row.
  EXPECT_EQ(testing::int_of(conn(), "SELECT high_ms FROM hub_clock"), kT0);
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM staff"), 0);

  ASSERT_TRUE(add(1, "Amel", Role::owner, "2468"));
  // Role text must match exactly: neither a capital letter nor a trailing space is accepted. The
  // PIN given is the right one, so the error can only come from the row.
  testing::exec(conn(), "UPDATE staff SET role = 'Owner'");
  EXPECT_EQ(login(*store, sid(1), "2468", kT0), tl::unexpected(LoginError::of(HubError(HubErrorKind::Corrupt))));
  EXPECT_EQ(list(*store).error(), HubError(HubErrorKind::Corrupt));
  testing::exec(conn(), "UPDATE staff SET role = 'owner '");
  EXPECT_EQ(list(*store).error(), HubError(HubErrorKind::Corrupt));
  // The role is put back, so the one-byte salt alone makes the row unreadable.
  testing::exec(conn(), "UPDATE staff SET role = 'owner', salt = x'00'");
  EXPECT_EQ(login(*store, sid(1), "2468", kT0), tl::unexpected(LoginError::of(HubError(HubErrorKind::Corrupt))));
  // Text in place of a blob is reported as an Sqlite error, unlike a blob of the wrong length,
  // which is Corrupt.
  testing::exec(conn(), "UPDATE staff SET salt = 'text salt'");
  auto text_salt = login(*store, sid(1), "2468", kT0);
  ASSERT_FALSE(text_salt);
  EXPECT_EQ(text_salt.error().kind, LoginError::Kind::Hub);
  EXPECT_EQ(text_salt.error().hub->kind(), HubErrorKind::Sqlite);
}

}  // namespace
}  // namespace hub::staff
