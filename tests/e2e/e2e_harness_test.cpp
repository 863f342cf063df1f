// The process runner of the end-to-end tests: exact output, exit status, signals and the timeout;
// and the list of cases that the sanitizer build runs.

#include <set>
#include <sstream>
#include <string>

#include "e2e_support.h"

namespace {

TEST(HarnessTest, CapturesOutputAndStatusExactly) {
  e2e::TempDir dir;
  e2e::RunResult r = e2e::runProcess(
      {"sh", "-c", "printf 'a\\000b\\n'; printf 'err' >&2; pwd; exit 3"}, dir.dir(), 30);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, std::string("a\0b\n", 4) + dir.dir() + "\n");
  EXPECT_EQ(r.err, "err");
}

TEST(HarnessTest, ReportsSignalsAndKillsWhatRunsTooLong) {
  e2e::RunResult killed = e2e::runProcess({"sh", "-c", "kill -SEGV $$"}, "", 30);
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(killed.signal, SIGSEGV);

  // The child's own child holds the pipes too; the whole process group goes.
  e2e::RunResult slow = e2e::runProcess({"sh", "-c", "echo started; sleep 60 & sleep 60"}, "", 0.5);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.signal, SIGKILL);
  EXPECT_EQ(slow.out, "started\n");
}

}  // namespace

// The sanitizer build runs the cases of this list alone, each by its name: a name that no
// longer names a test would drop that case without a word.
TEST(HarnessTest, SanitizerCasesAreTests) {
  std::set<std::string> names;
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  for (int i = 0; i < tests.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *tests.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j)
      names.insert(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
  }
  std::istringstream cases(KELVO_E2E_SANITIZER_CASES);
  for (std::string name; std::getline(cases, name, ':');)
    EXPECT_EQ(names.count(name), 1u) << name << " is no test of kelvo_e2e";
}
