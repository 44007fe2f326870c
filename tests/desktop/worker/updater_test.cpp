/*
 * Tests a program update from the signature up to the replaced file: minisign verification,
 * version order, the whole check with its log line, and the file replacement alone. The fixture
 * scripts a manifest reply and then a package reply on a fake transport, and its signer's public
 * key goes into the settings, so the real checks run without a network. Tests that loop over cases
 * share one transport and one program file, so they clear the script and the sent requests before
 * each case. The replacement tests leave the fixture out and make chosen system calls fail
 * instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sodium.h>

#include "desktop/updater/updater.hpp"
#include "tests/desktop/worker/signer.hpp"
#include "tests/hub/support.hpp"
#include "tests/relay/fake_transport.hpp"

namespace desktop::updater {
namespace {

using hub::testing::TempDir;

// A signature file holds two signatures: one over the data or its hash, and one over that
// signature followed by the trusted comment. Damage to the data and damage to the comment are
// therefore told apart by their errors.
TEST(MinisignTest, OnlyAnUntouchedFileSignedByTheKeyPasses) {
  const Signer signer;
  Signer other;
  other.key_id = signer.key_id;  // same id, another key
  Signer other_id;
  const std::string data = "\x7f" "ELF new program bytes";
  const std::string good = signer.sign(data);

  std::string tampered_comment = good;
  // Ten digits replace ten digits, so the file keeps its shape and its first signature still fits
  // the data; what no longer matches is the signature over the comment.
  tampered_comment.replace(tampered_comment.find("1700000000"), 10, "1800000000");

  struct Case {
    const char* name;
    std::string signature_file;
    std::string data;
    std::string error;  // empty: verified
  };
  const Case cases[] = {
      {"prehashed", good, data, ""},
      {"legacy, unhashed", signer.sign(data, "Ed"), data, ""},
      {"CRLF line ends", [&] {
         // Turns each "\n" into "\r\n". The verified comment is compared below without a "\r", so
         // the reader has to strip it before checking the second signature.
         std::string s;
         for (char c : good) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }(), data, ""},
      {"one byte changed", good, "\x7f" "ELF new program byteS", "signature: does not match the file"},
      {"one byte more", good, data + "!", "signature: does not match the file"},
      {"trusted comment changed", tampered_comment, data, "signature: trusted comment does not match"},
      {"another key, same id", other.sign(data), data, "signature: does not match the file"},
      {"another key id", [&] {
         // A different key id is reported as "made with another key", while the row above, with
         // the same id but another key pair, gets as far as the signature and fails there.
         Signer s;
         s.key_id = "\x09\x09\x09\x09\x09\x09\x09\x09";
         return s.sign(data);
       }(), data, "signature: made with another key"},
      {"unknown algorithm", signer.sign(data, "EX"), data, "signature: unknown algorithm"},
      {"cut short", good.substr(0, good.find("trusted comment")), data, "signature: not a minisign signature file"},
      {"empty", "", data, "signature: not a minisign signature file"},
  };
  auto key = read_public_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error();
  for (const auto& c : cases) {
    auto verified = verify(*key, c.signature_file, c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(verified) << c.name << ": " << verified.error();
      // Success yields the trusted comment itself, not just a yes: the package checks further down
      // depend on the version and platform it names.
      EXPECT_EQ(*verified, "timestamp:1700000000\tfile:korvane") << c.name;
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error(), c.error) << c.name;
    }
  }
}

TEST(MinisignTest, MalformedPublicKeysAreRefused) {
  const Signer signer;
  // A well-formed key line to damage: 2 + 8 + 32 = 42 bytes, which is 56 base64 characters without
  // padding. Dropping the last one leaves 55, which is no multiple of four and so not base64.
  const std::string line = b64("Ed" + signer.key_id + raw(signer.pk.data(), signer.pk.size()));
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"key line only", line},
      {"not base64", "comment\n" + line.substr(0, line.size() - 1) + "\n"},
      {"short key", "comment\n" + b64("Ed" + signer.key_id + "short") + "\n"},
      {"other algorithm", "comment\n" + b64("Xx" + signer.key_id + raw(signer.pk.data(), signer.pk.size())) + "\n"},
      // A placeholder: the comment is fine, but the key line is one character short.
      {"truncated", "Bogus signer note\nRWjLQz8Tt5Nu7Yb3Kx1Hf6Gd2Ps9Vm4Ce0Ak8Lr6Jp5Xn3Dw1MgPkvbZ7"},
  };
  for (const auto& c : cases) {
    // The settings carry the whole public key file in base64, so the key line inside it is encoded
    // twice. The outer layer is valid in each row; the damage sits inside.
    auto key = read_public_key_base64(b64(c.file));
    ASSERT_FALSE(key) << c.name;
    // rfind with position 0 can match at the start alone, so this tests the prefix and leaves the
    // rest of the wording free.
    EXPECT_EQ(key.error().rfind("public key: ", 0), 0u) << c.name << ": " << key.error();
  }
  // The counterpart to the rows: an intact key in the same wrapping is read, so the refusals above
  // come from the damage and not from the wrapping.
  EXPECT_TRUE(read_public_key_base64(b64(signer.public_key_file())));
}

TEST(VersionTest, SemanticVersionOrder) {
  // Each row is strictly older than the next.
  const std::vector<std::string> ascending = {"0.1.9", "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta",
                                              "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1", "0.2.0",
                                              "0.2.1", "0.10.0", "1.0.0"};
  // Compares neighbours, ten pairs for eleven versions, in both directions. Plain text order would
  // fail here: "beta.11" sorts before "beta.2" as text, and "0.10.0" before "0.2.1".
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = parse_version(ascending[i]);
    auto b = parse_version(ascending[i + 1]);
    // Must stop the test on failure, as the next two lines dereference both results.
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
  }
  // A leading "v" is accepted, and build metadata after "+" has no say in the order. The package
  // check relies on this when the manifest leaves the metadata out.
  EXPECT_EQ(compare(*parse_version("v0.2.0+build.7"), *parse_version("0.2.0")), std::strong_ordering::equal);
  // Among the refused forms are too few or too many numbers, leading zeros ("01.2.0", "0.2.0-01")
  // and an empty part after "-" or "+".
  for (const char* bad : {"", "0.2", "0.2.0.1", "01.2.0", "0.2.x", "0.2.0-", "0.2.0-01", "0.2.0+", " 0.2.0"}) {
    EXPECT_FALSE(parse_version(bad)) << '"' << bad << '"';
  }
}

// The state of the hub as the task finds it.
enum class Hub { absent, nobody, logged_in };

// Holds a program file to be replaced, the release key and the scripted host. `obtain` and
// `lookup` give the two callbacks the check takes, and a case varies the settings, the replies or
// the hub's state.
class UpdateTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.file("korvane");
    // The stream is a temporary, closed at the end of this statement, so the contents are on file
    // before the mode is changed. Later cases rewrite the file in place, which keeps that mode.
    std::ofstream(exe, std::ios::binary) << "old program";
    ::chmod(exe.c_str(), 0755);
  }

  // Pastes its arguments into the JSON unescaped, so the version and the address must hold no
  // quotes or backslashes; the signature file has line breaks and goes in as base64. The Windows
  // entry holds values that could not pass if it were picked by mistake.
  std::string manifest(std::string_view version, std::string_view signature_file,
                       std::string_view url = kPackageUrl) const {
    return R"({"version":")" + std::string(version) + R"(","notes":"x","platforms":{"linux-x86_64":{"url":")" +
           std::string(url) + R"(","signature":")" + b64(signature_file) +
           R"("},"windows-x86_64":{"url":"u","signature":"s"}}})";
  }
  // The running version is 0.2.0, which is what "newer" is measured against throughout, and the
  // public key is the one belonging to `signer`.
  UpdaterSettings settings() const {
    return UpdaterSettings{kManifestUrl, b64(signer.public_key_file()), "0.2.0", exe, "linux-x86_64"};
  }
  // Builds the updater when called, not here, so an unreadable key shows up as an outcome of the
  // check. The settings are copied, but the transport is reached through the fixture, which must
  // outlive the callback.
  ObtainUpdater obtain(UpdaterSettings s) {
    return [this, s] { return Updater::make(s, transport); };
  }
  // `absent` gives a null pointer, as before the state is placed; `nobody` gives a state without a
  // session. The callback shares ownership of the state, which therefore lives as long as the
  // callback does.
  StateLookup lookup(Hub hub) {
    if (hub == Hub::absent) return [] { return std::shared_ptr<HubState>(); };
    auto state = std::make_shared<HubState>();
    if (hub == Hub::logged_in) state->session = Session{};
    return [state] { return state; };
  }

  static constexpr const char* kManifestUrl = "https://releases.test/latest/latest.json";
  static constexpr const char* kPackageUrl = "https://releases.test/0.3.0/korvane";
  TempDir dir;
  std::filesystem::path exe;
  Signer signer;
  std::shared_ptr<relay::testing::FakeTransport> transport = relay::testing::fake();
};

TEST_F(UpdateTaskTest, InstallsAVerifiedNewerReleaseOnlyWhenNobodyIsLoggedIn) {
  const std::string package = elf_program("new program");
  // One signature over the untouched package serves all the rows, so the tampered row differs from
  // it in the served bytes alone.
  const std::string signature = signer.sign(package, "ED", release_comment("0.3.0"));
  struct Case {
    const char* name;
    std::string version;
    std::string served;  // the package bytes the host answers with
    Hub hub;
    // Three kinds of answer: nullopt when there is nothing newer, a text when a verified release
    // was installed or waits, and an error when something was refused.
    CheckOutcome outcome;
    std::string exe_after;
    // One request means the check ended at the manifest. A waiting update still makes two: the
    // package is fetched and verified before the login state decides, and a state not yet placed
    // counts as someone logged in.
    std::size_t requests;
  };
  const Case cases[] = {
      {"no newer release", "0.2.0", package, Hub::nobody, std::nullopt, "old program", 1},
      {"an older release", "0.1.5", package, Hub::nobody, std::nullopt, "old program", 1},
      {"nobody logged in", "0.3.0", package, Hub::nobody, std::string("0.3.0 installing"), package, 2},
      {"someone logged in", "0.3.0", package, Hub::logged_in, std::string("0.3.0 waits: someone is logged in"),
       "old program", 2},
      {"state not yet placed", "0.3.0", package, Hub::absent, std::string("0.3.0 waits: someone is logged in"),
       "old program", 2},
      {"tampered package", "0.3.0", package + "!", Hub::nobody,
       tl::unexpected(std::string("signature: does not match the file")), "old program", 2},
  };
  for (const auto& c : cases) {
    std::ofstream(exe, std::ios::binary | std::ios::trunc) << "old program";
    transport->sent.clear();
    // A check that ends at the manifest leaves the package reply in the script, where it would be
    // served as the next case's manifest.
    transport->script.clear();
    transport->reply(200, manifest(c.version, signature));
    transport->reply(200, c.served);

    const CheckOutcome outcome = check_update(obtain(settings()), lookup(c.hub));
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(hub::testing::file_bytes(exe), c.exe_after) << c.name;
    // Stops the test on a mismatch, since the lines below index into the list.
    ASSERT_EQ(transport->sent.size(), c.requests) << c.name;
    EXPECT_EQ(transport->sent[0].url, kManifestUrl) << c.name;
    if (c.requests > 1) {
      EXPECT_EQ(transport->sent[1].url, kPackageUrl) << c.name;
    }
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The mode must survive in both cases, when the program was replaced and when it was left
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0755u) << c.name;
  }
}

// Whatever the manifest says, only the file the release key signed as this
// platform's program, at a newer version, and that is an executable of this
// machine, replaces the program; each refusal says why, someone logged in
// or not.
TEST_F(UpdateTaskTest, OnlyThePackageSignedForThisPlatformAtANewerVersionIsTaken) {
  const std::string program = elf_program("new program");
  struct Case {
    const char* name;
    std::string offered;  // the manifest's version
    std::string bytes;
    std::string comment;  // the signed trusted comment
    std::string error;    // empty: installed
  };
  // The signatures here are all genuine; what refuses a row is the signed comment or the bytes. A
  // build signed as 0.1.0 but offered as 9.0.0 is measured by its signed version against the
  // running 0.2.0. For "program headers past the end", nine headers need 64 + 9 * 56 = 568 bytes
  // and the file has 120.
  const Case cases[] = {
      {"the newer build for this platform", "0.3.0", program, release_comment("0.3.0"), ""},
      {"signed under build metadata the manifest leaves out", "0.3.0", program,
       "file:korvane-0.3.0+b7-linux-x86_64 platform:linux-x86_64 version:0.3.0+b7", ""},
      {"an older build offered as newer", "9.0.0", program, release_comment("0.1.0"),
       "package: signed as version 0.1.0, not newer than the running 0.2.0"},
      {"the running version offered as newer", "0.3.0", program, release_comment("0.2.0"),
       "package: signed as version 0.2.0, not newer than the running 0.2.0"},
      {"a newer build offered under another version", "9.0.0", program, release_comment("0.3.0"),
       "package: signed as version 0.3.0 but offered as 9.0.0"},
      {"another platform's build", "0.3.0", elf_program("arm", 183), release_comment("0.3.0", "linux-aarch64"),
       "package: signed for linux-aarch64, not linux-x86_64"},
      {"another file of the release", "0.3.0", "Korvane 0.3.0: faster counter\n",
       "file:notes-0.3.0.txt platform:linux-x86_64 version:0.3.0",
       "package: signed as notes-0.3.0.txt, not korvane-0.3.0-linux-x86_64"},
      {"minisign's own comment alone", "0.3.0", program, "timestamp:1700000000\tfile:korvane\thashed",
       "package: the signature does not name the package's file, platform and version"},
      {"a field signed twice", "0.3.0", program, release_comment("0.3.0") + " version:9.0.0",
       "package: the signature names its version twice"},
      {"an unreadable signed version", "0.3.0", program, "file:korvane-x-linux-x86_64 platform:linux-x86_64 version:x",
       "package: the signed version: not a version: \"x\""},
      {"a signed script", "0.3.0", "#!/bin/sh\necho new\n", release_comment("0.3.0"),
       "package: not an executable for linux-x86_64"},
      {"an executable for another processor", "0.3.0", elf_program("arm", 183), release_comment("0.3.0"),
       "package: not an executable for linux-x86_64"},
      {"an object file", "0.3.0", elf_program("obj", 62, 1, 0), release_comment("0.3.0"),
       "package: not an executable for linux-x86_64"},
      {"program headers past the end", "0.3.0", elf_program("", 62, 3, 9), release_comment("0.3.0"),
       "package: not an executable for linux-x86_64"},
      {"a header cut short", "0.3.0", program.substr(0, 40), release_comment("0.3.0"),
       "package: not an executable for linux-x86_64"},
  };
  for (const auto& c : cases) {
    // Runs each row twice, as a refusal must read the same with someone logged in; an accepted
    // package then waits instead of installing.
    for (const Hub hub : {Hub::nobody, Hub::logged_in}) {
      const std::string name = std::string(c.name) + (hub == Hub::nobody ? "" : ", someone logged in");
      std::ofstream(exe, std::ios::binary | std::ios::trunc) << "old program";
      transport->sent.clear();
      transport->script.clear();
      transport->reply(200, manifest(c.offered, signer.sign(c.bytes, "ED", c.comment)));
      transport->reply(200, c.bytes);

      const CheckOutcome outcome = check_update(obtain(settings()), lookup(hub));
      if (c.error.empty()) {
        // The 8 skips "version:" itself. The outcome names the signed version, not the offered
        // one: the metadata row is offered as 0.3.0 and reported as 0.3.0+b7. This needs the
        // version to be the last field in the rows that install.
        const std::string version = c.comment.substr(c.comment.rfind("version:") + 8);
        EXPECT_EQ(outcome, CheckOutcome(version + (hub == Hub::nobody ? " installing" : " waits: someone is logged in")))
            << name;
        EXPECT_EQ(hub::testing::file_bytes(exe), hub == Hub::nobody ? c.bytes : "old program") << name;
      } else {
        EXPECT_EQ(outcome, CheckOutcome(tl::unexpected(c.error))) << name;
        EXPECT_EQ(hub::testing::file_bytes(exe), "old program") << name;
      }
      // Refused packages count two requests as well, because the signed comment and the bytes can
      // be judged only after the download.
      EXPECT_EQ(transport->sent.size(), 2u) << name;
    }
  }
}

// The manifest and the package come over https, or plain http only from
// this machine: nothing is asked of another address.
TEST_F(UpdateTaskTest, AddressesOtherThanHttpsOrThisMachineAreNotAsked) {
  const std::string program = elf_program("new program");
  const std::string signature = signer.sign(program, "ED", release_comment("0.3.0"));
  struct Case {
    const char* name;
    std::string manifest_url;
    std::string package_url;
    std::string error;  // empty: installed
    // Shows where the check stopped: 0 when the manifest's address was refused, 1 when the
    // manifest was read but the package's address was refused, 2 when both were fetched.
    std::size_t requests;
  };
  const Case cases[] = {
      {"https", kManifestUrl, kPackageUrl, "", 2},
      {"http to this machine", "http://127.0.0.1:8123/latest.json", "http://localhost:8123/korvane", "", 2},
      {"a manifest over http from another machine", "http://releases.test/latest.json", kPackageUrl,
       "manifest: the address must be https, or http to this machine", 0},
      {"a manifest from a file", "file:///tmp/latest.json", kPackageUrl,
       "manifest: the address must be https, or http to this machine", 0},
      {"a package over http from another machine", kManifestUrl, "http://releases.test/korvane",
       "download: the address must be https, or http to this machine", 1},
      {"a package with a user part", kManifestUrl, "https://me@127.0.0.1/korvane",
       "download: the address must be https, or http to this machine", 1},
  };
  for (const auto& c : cases) {
    std::ofstream(exe, std::ios::binary | std::ios::trunc) << "old program";
    transport->sent.clear();
    transport->script.clear();
    // Both replies are scripted even where none should be asked for, so a low count comes from the
    // address check and not from a host without an answer.
    transport->reply(200, manifest("0.3.0", signature, c.package_url));
    transport->reply(200, program);
    UpdaterSettings s = settings();
    s.manifest_url = c.manifest_url;

    const CheckOutcome outcome = check_update(obtain(s), lookup(Hub::nobody));
    EXPECT_EQ(outcome, c.error.empty() ? CheckOutcome(std::string("0.3.0 installing"))
                                       : CheckOutcome(tl::unexpected(c.error)))
        << c.name;
    EXPECT_EQ(hub::testing::file_bytes(exe), c.error.empty() ? program : "old program") << c.name;
    EXPECT_EQ(transport->sent.size(), c.requests) << c.name;
  }
}

TEST_F(UpdateTaskTest, LogsOneLinePerOutcome) {
  class FixedClock final : public Clock {
   public:
    std::int64_t now_unix_ms() override { return 1'700'000'000'456; }
  } clock;
  struct Case {
    const char* name;
    // Queues the replies for one case in the order they will be asked for, the manifest before the
    // package.
    std::function<void(relay::testing::FakeTransport&)> host;
    UpdaterSettings settings;
    Hub hub;
    std::string line;  // empty: nothing logged
  };
  UpdaterSettings bad_key = settings();
  // The outer base64 is sound, so the error comes from the key line inside. No reply is queued for
  // this case, as the key is read before anything is fetched.
  bad_key.public_key = b64("Bogus signer note\nRWjLQz8Tt5Nu7Yb3Kx1Hf6Gd2Ps9Vm4Ce0Ak8Lr6Jp5Xn3Dw1MgPkvbZ7");
  const std::string program = elf_program("new program");
  const std::string signature = signer.sign(program, "ED", release_comment("0.3.0"));
  const Case cases[] = {
      {"no newer release", [&](auto& t) { t.reply(200, manifest("0.2.0", signature)); }, settings(), Hub::nobody, ""},
      {"waits", [&](auto& t) {
         t.reply(200, manifest("0.3.0", signature));
         t.reply(200, program);
       }, settings(), Hub::logged_in, "update: 0.3.0 waits: someone is logged in"},
      {"installs", [&](auto& t) {
         t.reply(200, manifest("0.3.0", signature));
         t.reply(200, program);
       }, settings(), Hub::nobody, "update: 0.3.0 installing"},
      {"manifest host error", [](auto& t) { t.reply(404, "Not Found"); }, settings(), Hub::nobody,
       "update check: manifest: status 404"},
      {"no reply", [](auto& t) { t.fail(); }, settings(), Hub::nobody, "update check: manifest: connection refused"},
      {"not a manifest", [](auto& t) { t.reply(200, "<html>"); }, settings(), Hub::nobody,
       "update check: manifest: not a JSON object"},
      {"package cut off", [&](auto& t) {
         t.reply(200, manifest("0.3.0", signature));
         // Sends 70 of the program's 64 + 56 + 11 = 131 bytes and marks the reply as incomplete.
         // The log names the broken download, not a signature that fails to match.
         t.reply(200, program.substr(0, 70), {}, false);
       }, settings(), Hub::nobody, "update check: download: the reply broke off"},
      {"unreadable public key: nothing is fetched", [](auto&) {}, bad_key, Hub::nobody,
       "update check: public key: not base64"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the log can hold just the lines of this one run.
    TempDir logs;
    transport->sent.clear();
    transport->script.clear();
    c.host(*transport);
    update_task(obtain(c.settings), lookup(c.hub), logs.file("sync.log"), clock);
    // With nothing to log there may be no file at all, which is read as an empty log.
    const bool logged = std::filesystem::exists(logs.file("sync.log"));
    // Compares the whole file, so a second line would fail too. A line is the clock's
    // milliseconds, a space, the text and a newline: "1700000000456 update: 0.3.0 installing".
    EXPECT_EQ(logged ? hub::testing::read_text_file(logs.file("sync.log")) : "",
              c.line.empty() ? "" : "1700000000456 " + c.line + "\n")
        << c.name;
    // Replies left over would mean that the check ended earlier than the case intends, even if the
    // logged line were right.
    EXPECT_TRUE(transport->script.empty()) << c.name << ": a scripted reply was not asked for";
  }
  EXPECT_EQ(hub::testing::file_bytes(exe), program);  // only "installs" replaced it
}

// Fails one chosen call; the others go to the system.
class FailingOps final : public FileOps {
 public:
  enum class Step { none, write, fsync, rename };
  explicit FailingOps(Step step) : step_(step) {}
  ssize_t write(int fd, const void* data, std::size_t size) override {
    // A short first write, then the failure: half a program reaches the disk.
    if (step_ == Step::write && wrote_++ > 0) return errno = ENOSPC, -1;
    // When writing is to fail, the first call takes half of what it is given, 2048 of 4096 bytes,
    // and the caller has to come back for the rest; that second call fails.
    return FileOps::write(fd, data, step_ == Step::write ? size / 2 : size);
  }
  // The comma sets errno and then yields -1, as the system call would; the expected messages are
  // built from errno's text.
  int fsync(int fd) override { return step_ == Step::fsync ? (errno = EIO, -1) : FileOps::fsync(fd); }
  int rename(const char* from, const char* to) override {
    return step_ == Step::rename ? (errno = EXDEV, -1) : FileOps::rename(from, to);
  }

 private:
  Step step_;
  // Counts writes only when `write` is the chosen step, because the test on `step_` comes first
  // and cuts the rest short.
  int wrote_ = 0;
};

TEST(ReplaceTest, AFailureAtAnyStepLeavesTheOldProgramWhole) {
  using Step = FailingOps::Step;
  struct Case {
    const char* name;
    Step step;
    std::string error;
  };
  const Case cases[] = {
      {"replaced", Step::none, ""},
      {"write fails", Step::write, std::string("install: write: ") + std::strerror(ENOSPC)},
      {"flush fails", Step::fsync, std::string("install: flush: ") + std::strerror(EIO)},
      {"rename fails", Step::rename, std::string("install: rename: ") + std::strerror(EXDEV)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto exe = dir.file("korvane");
    std::ofstream(exe, std::ios::binary) << "old program";
    ::chmod(exe.c_str(), 0750);
    FailingOps ops(c.step);
    // The new contents are plain filler and not an executable: the replacement does not look at
    // what it writes, so that check belongs to the caller.
    auto replaced = replace_file(exe, std::string(4096, 'n'), ops);

    EXPECT_EQ(replaced ? "" : replaced.error(), c.error) << c.name;
    EXPECT_EQ(hub::testing::file_bytes(exe), c.error.empty() ? std::string(4096, 'n') : "old program") << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // 0750 is neither the fixture's mode nor a usual default, which shows that the new file takes
    // its mode from the old one.
    EXPECT_EQ(st.st_mode & 0777, 0750u) << c.name;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      left.push_back(entry.path().filename().string());
    }
    // The listing must hold the program alone, after a failure as much as after a success, so an
    // abandoned replacement has to remove its half-written file.
    EXPECT_EQ(left, std::vector<std::string>{"korvane"}) << c.name << ": a temporary file was left behind";
  }
}

TEST(ReplaceTest, OnlyARegularFileIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_FALSE(replace_file(dir.file("folder"), "x"));
  // A missing target is refused rather than created, as the line below confirms.
  EXPECT_FALSE(replace_file(dir.file("missing"), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  auto self = own_executable();
  ASSERT_TRUE(self) << self.error();
  // Ties the test to the name of its own binary; building it under another name fails here.
  EXPECT_EQ(self->filename(), "worker_tests");
}

}  // namespace
}  // namespace desktop::updater
