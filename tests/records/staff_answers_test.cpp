/*
 * Pins the compact JSON text written for sessions, staff, sync state, backups, journal integrity
 * reports, pairing codes and entry verdicts. Values are built with positional initialisers, so
 * moving or inserting a member shifts the ones after it. Each value goes through answer, and
 * check_goldens gets the result beside the wanted text. The two tests share no state.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/cloud_answers.hpp"
#include "records/staff_answers.hpp"
#include "tests/records/answer_table.hpp"

namespace {

using namespace desktop::dto;
using records_test::answer;
using records_test::check_goldens;

TEST(StaffAnswers, GoldenCompactTexts) {
  // Reused in the expected texts by concatenation, so the head cannot differ between input and
  // expectation by a miscounted character.
  const std::string zeros(64, '0');
  // cloud is absent and cloud_problem is set, the reverse of the two reports below; both keys are
  // written in either case, the absent one as null. Intact is false with no broken_at, and is
  // written just as given.
  IntegrityDto empty_unguarded{0, zeros, false, std::nullopt, {}, {}, false, std::nullopt, "no_cloud"};
  IntegrityDto compared{12, std::string(64, 'a'), false, 7, {"sale:s1"}, {"receipt:r1", "expense:e1"}, true,
                        JournalCloudDto{3, 13, false, {4}, {13}, 12, true, false}, std::nullopt};
  // Here the cloud part exists but has zero points and no latest, which gives an object with
  // "latest":null. That keeps it distinct from having no cloud part at all.
  IntegrityDto no_points{1, zeros, true, std::nullopt, {}, {}, true, JournalCloudDto{0, std::nullopt, true, {}, {}, 1, true, false},
                         std::nullopt};

  // An empty optional at the top level writes a bare null. 18446744073709551615 is the largest
  // unsigned 64-bit value and must keep all its digits, while last_ok_ms is signed. The backup
  // list differs from the other records: it is written as a two-element array, folder first and
  // copies second, without keys. In its second row the C++ literal holds single backslashes, and
  // the raw expected text shows the doubled ones that JSON needs.
  check_goldens({
      {"session", answer(SessionDto{"u1", "Nadia", "owner"}), R"({"user":"u1","name":"Nadia","role":"owner"})"},
      {"nobody logged in", answer(std::optional<SessionDto>{}), "null"},
      {"staff", answer(std::vector<StaffDto>{{"u1", "Nadia", "owner"}, {"u2", "Karim", "cashier"}}),
       R"([{"id":"u1","name":"Nadia","role":"owner"},{"id":"u2","name":"Karim","role":"cashier"}])"},
      {"no round yet", answer(SyncStatusDto{"syncing", 4, 0, std::nullopt}),
       R"({"state":"syncing","pending":4,"rejected":0,"last_ok_ms":null})"},
      {"conflict at the 64-bit limits", answer(SyncStatusDto{"conflict", 18446744073709551615ULL, 2, -1}),
       R"({"state":"conflict","pending":18446744073709551615,"rejected":2,"last_ok_ms":-1})"},
      {"backup made", answer(BackupDto{"korvane-2025-03-04-0930.sqlite", 1048576}),
       R"({"file":"korvane-2025-03-04-0930.sqlite","bytes":1048576})"},
      {"backups folder and copies",
       answer(BackupListDto{"/home/u/.local/share/korvane/backups",
                            {{"korvane-2025-03-04.sqlite", 2}, {"korvane-2025-03-03.sqlite", 1}}}),
       R"(["/home/u/.local/share/korvane/backups",[{"file":"korvane-2025-03-04.sqlite","bytes":2},)"
       R"({"file":"korvane-2025-03-03.sqlite","bytes":1}]])"},
      {"missing backups folder", answer(BackupListDto{"C:\\data\\backups", {}}), R"(["C:\\data\\backups",[]])"},
      {"empty journal without relay", answer(empty_unguarded),
       R"({"lines":0,"head":")" + zeros +
           R"(","intact":false,"broken_at":null,"altered":[],"missing":[],"guarded":false,"cloud":null,)"
           R"("cloud_problem":"no_cloud"})"},
      {"compared with the cloud", answer(compared),
       R"({"lines":12,"head":")" + std::string(64, 'a') +
           R"(","intact":false,"broken_at":7,"altered":["sale:s1"],"missing":["receipt:r1","expense:e1"],)"
           R"("guarded":true,"cloud":{"points":3,"latest":13,"agrees":false,"rewritten":[4],"removed":[13],"last_line":12,)"
           R"("complete":true,"none_kept":false},)"
           R"("cloud_problem":null})"},
      {"cloud without points", answer(no_points),
       R"({"lines":1,"head":")" + zeros +
           R"(","intact":true,"broken_at":null,"altered":[],"missing":[],"guarded":true,)"
           R"("cloud":{"points":0,"latest":null,"agrees":true,"rewritten":[],"removed":[],"last_line":1,"complete":true,)"
           R"("none_kept":false},"cloud_problem":null})"},
  });
}

TEST(CloudAnswers, GoldenCompactTexts) {
  // The drawing's angle brackets and slash are written unescaped. The lifetime is signed, so -5 is
  // kept. Issues stay in the order given, not sorted.
  check_goldens({
      {"pairing code with drawing", answer(PairingCodeDto{"AB12CD", 600, "<svg/>"}),
       R"({"code":"AB12CD","expires_in_secs":600,"qr_svg":"<svg/>"})"},
      {"pairing code without link", answer(PairingCodeDto{"AB12CD", -5, std::nullopt}),
       R"({"code":"AB12CD","expires_in_secs":-5,"qr_svg":null})"},
      {"entry verdict", answer(EntrySubmitDto{"accepted", {"total_mismatch", "date_missing"}}),
       R"({"status":"accepted","issues":["total_mismatch","date_missing"]})"},
      {"entry verdict without issues", answer(EntrySubmitDto{"accepted", {}}), R"({"status":"accepted","issues":[]})"},
  });
}

}  // namespace
