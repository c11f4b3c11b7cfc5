/*
 * Kills a writing process with SIGKILL at a random moment and checks what its database then holds.
 * The parent test starts its own binary again with a filter that picks the child test, reads the
 * numbers of committed transactions from a pipe, kills the child and opens the same folder itself.
 * The rounds share one folder, so a later child continues from the file the previous kill left
 * behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "tests/app/db/db_test_support.h"
#include "tests/app/db/toy_schema.h"

extern char** environ;

namespace corvane::app::db::store::toy {
namespace {

constexpr int kNotesPerTransaction = 25;
constexpr const char* kDirVariable = "CORVANE_DB_CRASH_DIR";

// Run by the test below in a child process: writes transactions until it is killed, reporting
// each one on file descriptor 3 after its commit returned.
TEST(StoreCrashChild, WritesUntilKilled) {
  const char* folder = std::getenv(kDirVariable);
  if (!folder) GTEST_SKIP() << "runs only as the child of the crash test";
  auto db = Database::open(QString::fromUtf8(folder), "crash", toySchemas());
  auto notes = db->collection<Note, NoteQuery>();
  // Transactions are numbered from 1, so the note count gives the last number: 75 stored notes
  // give 3, and the loop goes on with 4.
  qint64 txn = notes.count() / kNotesPerTransaction;
  for (;;) {
    ++txn;
    db->writeTxnSync([&] {
      for (int i = 0; i < kNotesPerTransaction; ++i) {
        Note n;
        n.title = QStringLiteral("%1-%2").arg(txn).arg(i);
        n.weight = txn;
        n.body = QString(200, QChar(u'a' + i));
        notes.put(n);
      }
    });
    // dprintf writes straight to the descriptor; a buffered stream could lose reports when the
    // kill comes.
    dprintf(3, "%lld\n", static_cast<long long>(txn));
  }
}

TEST(StoreCrash, AKilledWriterLeavesExactlyTheCommittedTransactions) {
  corvane::testing::TempDir dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::mt19937 random(42);
  long long reported = 0;

  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order. If the read end were itself descriptor 3, closing it after
    // the dup2 would shut the child's report channel.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = {std::string(kDirVariable) + "=" + dir.path().string()};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // The pointers refer into the strings of env, so they are taken only once env has stopped
    // growing.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=StoreCrashChild.WritesUntilKilled";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the pipe never reaches end of file, and the loop that
    // drains it after the kill would hang.
    close(fds[1]);

    // Let it commit a few transactions, then kill it at a random moment.
    FILE* in = fdopen(fds[0], "r");
    const long long target = reported + 5;
    long long n = 0;
    while (reported < target && fscanf(in, "%lld", &n) == 1) reported = n;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that ended by itself, for example on an exception, fails here instead of passing as
    // killed.
    ASSERT_TRUE(WIFSIGNALED(status));
    while (fscanf(in, "%lld", &n) == 1) reported = n;
    fclose(in);
    ASSERT_GE(reported, target) << "the child stopped writing";

    // Every reported transaction is there whole; the one that may have committed without being
    // reported is there whole or not at all; nothing else.
    auto db = Database::open(db::testing::folderOf(dir), "crash", toySchemas());
    QMap<qint64, int> perTxn;
    for (const auto& note : db->collection<Note>().filter().findAll()) ++perTxn[note.weight];
    db->close();
    // The map is sorted, so the last key is the highest transaction. With 8 stored, a size of 8
    // means that none from 1 to 8 is missing.
    const qint64 stored = perTxn.isEmpty() ? 0 : perTxn.lastKey();
    EXPECT_GE(stored, reported);
    EXPECT_LE(stored, reported + 1);
    EXPECT_EQ(perTxn.size(), stored);
    for (auto it = perTxn.cbegin(); it != perTxn.cend(); ++it) {
      EXPECT_EQ(it.value(), kNotesPerTransaction) << "transaction " << it.key();
    }
    // Includes a commit that was never reported, since the next child counts on from it.
    reported = stored;

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "crash.db").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);
  }
}

}  // namespace
}  // namespace corvane::app::db::store::toy
